// JPEG decode with libjpeg, the two-stage scale choice and the quarter turn.
#pragma once

#include "imaging/PictureFit.h"
#include "imaging/PictureRecord.h"
#include "platform/Platform.h"
#include "platform/decode/ExifOrientation.h"

struct ScaleChoice {
    int32_t sampleStep;  // sixteenths of a decoded pixel between output pixels, >= 16
    bool rotated;        // turned a quarter turn anticlockwise
    int32_t outWidth;
    int32_t outHeight;
};

// Decodes a JPEG file into a 16-bit bitmap sized for a thumbnail or for the screen. None when
// the file cannot be opened or decoded, or its decode would pass its purpose's share of the
// picture memory budget; a damaged file ends only this decode.
BitmapHandle DecodeJpegFile(const WideChar* fileName, LoadPurpose purpose, FitMode fitMode);
// The same full-picture decode into a record of its own (PictureRecord.h): the bitmap's pixels
// are those DecodeJpegFile makes, and the untouched copy is kept in the record rather than
// published; no cursor change. Any thread.
bool DecodeJpegRecord(const WideChar* fileName, FitMode fitMode, PictureRecord* record);

// For tables of cases (tests and benchmarks): a `thumbnail` column as the load's purpose, and
// a fit mode column as the mode.
inline LoadPurpose PurposeOf(bool thumbnail)
{
    return thumbnail ? LoadPurpose::Thumbnail : LoadPurpose::Viewer;
}
inline FitMode FitOf(int mode)
{
    return static_cast<FitMode>(mode);
}

// [SECTION] The scale choice, as pure functions of the sizes (those of the stored pixels)
// and the EXIF orientation, which is applied before the turn and the fit are decided.

constexpr int32_t LargePictureSide = 1000;  // fit mode 0 halves pictures from here

// First stage: the whole-number reduction that picks the library's scale_denom.
int32_t ChooseReduction(int32_t width, int32_t height, LoadPurpose purpose, FitMode fitMode,
                        int32_t screenWidth, int32_t screenHeight,
                        int orientation = OrientationUpright);
int32_t ScaleDenomFor(int32_t reduction, LoadPurpose purpose);
// Second stage, on the library's reduced size: the step in sixteenths and the turn.
ScaleChoice ChooseSampleStep(int32_t decodedWidth, int32_t decodedHeight, LoadPurpose purpose,
                             FitMode fitMode, int32_t screenWidth, int32_t screenHeight,
                             int orientation = OrientationUpright);

struct ScalePlan {
    int32_t reduction;
    int32_t scaleDenom;
    int32_t decodedWidth;  // what the library delivers at scaleDenom (sides rounded up)
    int32_t decodedHeight;
    ScaleChoice choice;
};
// Both stages, as the decode takes them.
ScalePlan ChooseScale(int32_t width, int32_t height, LoadPurpose purpose, FitMode fitMode,
                      int32_t screenWidth, int32_t screenHeight,
                      int orientation = OrientationUpright);

// [SECTION] Memory: a decode reserves what it will hold (the decoded picture, the bitmap, the
// brightness copy and the library's own buffers) from its purpose's share of the process's
// picture memory budget (Platform.h), and is refused before anything large is allocated when
// the share cannot hold it.

// Bytes our own buffers need for a decode of that decoded size and choice.
int64_t PipelineBytes(int32_t decodedWidth, int32_t decodedHeight, const ScaleChoice& choice,
                      LoadPurpose purpose);
