// The EXIF orientation in the JPEG pipeline: which turn the conversion does, and what is left
// to do on the converted bitmap so the picture is shown as the camera meant it.
#pragma once

#include "imaging/JpegPipeline.h"
#include "platform/decode/ExifOrientation.h"

// Whether the screen turns a picture of these upright sides a quarter turn: when its shape
// differs from the screen's and it does not fit. A square screen keeps the portrait screen's
// rule (landscape pictures are turned).
bool ScreenTurns(int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight);
// Whether the conversion turns the stored pixels of that size a quarter turn anticlockwise:
// when the orientation and the screen's turn together swap the sides. A thumbnail's never
// does (the screen does not turn thumbnails).
bool ConversionTurns(int32_t width, int32_t height, int orientation, LoadPurpose purpose,
                     int32_t screenWidth, int32_t screenHeight);

// What remains after the conversion: a mirror, or for a thumbnail a turn that swaps sides.
PixelTurn TurnAfterConversion(int orientation, const ScaleChoice& choice, LoadPurpose purpose);
// Bytes the turn after the conversion needs besides the decode's own: a thumbnail turned
// into a bitmap of its own.
int64_t TurnAfterConversionBytes(int orientation, const ScaleChoice& choice, LoadPurpose purpose);
// Does that turn on the converted bitmap (and the untouched copy of a full picture, laid out
// alike): a mirror in place, a turn into a new bitmap that takes the old one's place. False,
// the bitmap unchanged, when the new bitmap cannot be made.
bool TurnConvertedBitmap(const PixelTurn& turn, const ScaleChoice& choice, BitmapHandle* bitmap,
                         uint16_t** pixels, int32_t* pixelCount, uint16_t* copy);
