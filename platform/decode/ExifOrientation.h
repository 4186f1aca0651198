// A JPEG's EXIF orientation, shared by both JPEG decoders (the program's pipeline in imaging/
// and the image decompression library's in decode/): the tag read from the APP1 segment that
// libjpeg saves, and the turns and mirrors that make the stored pixels upright.
//
//     KeepExifSegment(&info);  // before jpeg_read_header
//     jpeg_read_header(&info, TRUE);
//     int orientation = SavedOrientation(&info);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

// The tag's values: how the stored rows and columns are to be shown.
enum : int {
    OrientationUpright = 1,  // as stored: also a file with no tag or a tag out of range
    OrientationMirrored = 2,
    OrientationHalfTurn = 3,
    OrientationFlipped = 4,
    OrientationTransposed = 5,
    OrientationClockwise = 6,  // a quarter turn clockwise makes it upright
    OrientationTransverse = 7,
    OrientationAnticlockwise = 8,
};

// Bytes of each APP1 segment libjpeg keeps: the first directory, where the tag lives, lies
// near the start of the segment.
constexpr unsigned int ExifBytesKept = 4096;

// The orientation in an APP1 segment's bytes ("Exif\0\0" and a TIFF header, either byte
// order); OrientationUpright when it has none, or any field is out of place or out of range.
// Reads only within the `size` bytes given.
int ExifOrientation(const uint8_t* segment, size_t size);

// Asks libjpeg to save the APP1 segments the header passes (their first ExifBytesKept bytes).
void KeepExifSegment(j_decompress_ptr info);
// The orientation of the first EXIF segment jpeg_read_header saved.
int SavedOrientation(j_decompress_ptr info);

// [SECTION] Turns of a picture, as where each pixel goes: destination column and row from the
// source's, each either a source axis (sign 1), that axis reversed (sign -1), or not that
// axis (0). Column = xFromX * x + xFromY * y, row = yFromX * x + yFromY * y, each reversed
// coordinate counted from its far edge.

struct PixelTurn {
    int8_t xFromX, xFromY;
    int8_t yFromX, yFromY;
};

// What makes stored pixels of that orientation upright.
PixelTurn TurnOfOrientation(int orientation);
// The turn the JPEG pipeline's conversion does: a quarter turn anticlockwise.
PixelTurn QuarterTurnAnticlockwise();
// `second` after `first`.
PixelTurn ThenTurn(const PixelTurn& first, const PixelTurn& second);
PixelTurn InverseOf(const PixelTurn& turn);
inline bool SwapsSides(const PixelTurn& turn)
{
    return turn.xFromX == 0;
}
inline bool IsIdentity(const PixelTurn& turn)
{
    return turn.xFromX == 1 && turn.yFromY == 1;
}

// Pixels of 16 bits in bitmap memory: rows bottom-up, rowPixels words apart.
struct PixelRows {
    uint16_t* pixels;
    int32_t rowPixels;
    int32_t width;
    int32_t height;
};

// Mirrors the picture in place across (columns reversed), down (rows reversed) or both.
void MirrorPixels(const PixelRows& picture, bool across, bool down);
// Writes the picture turned into `to`, whose sides are the turned picture's.
void CopyTurned(const PixelRows& from, const PixelTurn& turn, const PixelRows& to);
