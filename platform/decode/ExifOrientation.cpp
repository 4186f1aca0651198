// The EXIF orientation tag, read from outside input: every offset and count is checked against
// the bytes at hand before it is followed, and a doubtful field means upright. Then the turns
// and mirrors that make a picture upright, on 16-bit bitmap memory.
#include "platform/decode/ExifOrientation.h"

#include <cstring>

namespace {

constexpr uint8_t ExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t TiffHeaderBytes = 8;  // byte order, 42, offset of the first directory
constexpr size_t DirectoryEntryBytes = 12;
constexpr uint16_t TiffMagic = 42;
constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t ShortType = 3;

struct TiffBytes {
    const uint8_t* data;
    size_t size;
    bool bigEndian;
};

uint16_t Read16(const TiffBytes& tiff, size_t at)
{
    const uint8_t* p = tiff.data + at;
    return tiff.bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t Read32(const TiffBytes& tiff, size_t at)
{
    const uint8_t* p = tiff.data + at;
    return tiff.bigEndian
               ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The value of the 12-byte entry at `entry`, when it is a valid orientation.
int EntryOrientation(const TiffBytes& tiff, size_t entry)
{
    if (Read16(tiff, entry + 2) != ShortType || Read32(tiff, entry + 4) != 1)
        return OrientationUpright;
    uint16_t value = Read16(tiff, entry + 8);  // a single short sits first in the value field
    if (value < OrientationUpright || value > OrientationAnticlockwise)
        return OrientationUpright;
    return value;
}

}  // namespace

int ExifOrientation(const uint8_t* segment, size_t size)
{
    if (segment == nullptr || size < sizeof ExifSignature + TiffHeaderBytes ||
        std::memcmp(segment, ExifSignature, sizeof ExifSignature) != 0)
        return OrientationUpright;
    TiffBytes tiff = {segment + sizeof ExifSignature, size - sizeof ExifSignature, false};
    if (tiff.data[0] == 'M' && tiff.data[1] == 'M')
        tiff.bigEndian = true;
    else if (tiff.data[0] != 'I' || tiff.data[1] != 'I')
        return OrientationUpright;
    if (Read16(tiff, 2) != TiffMagic)
        return OrientationUpright;
    uint32_t directory = Read32(tiff, 4);
    if (directory < TiffHeaderBytes || directory > tiff.size || tiff.size - directory < 2)
        return OrientationUpright;
    size_t entries = Read16(tiff, directory);
    size_t first = size_t(directory) + 2;
    size_t room = (tiff.size - first) / DirectoryEntryBytes;  // whole entries within the bytes
    if (entries > room)
        entries = room;
    for (size_t i = 0; i < entries; i++) {
        size_t entry = first + i * DirectoryEntryBytes;
        if (Read16(tiff, entry) == OrientationTag)
            return EntryOrientation(tiff, entry);
    }
    return OrientationUpright;
}

void KeepExifSegment(j_decompress_ptr info)
{
    jpeg_save_markers(info, JPEG_APP0 + 1, ExifBytesKept);
}

int SavedOrientation(j_decompress_ptr info)
{
    for (jpeg_saved_marker_ptr m = info->marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < sizeof ExifSignature ||
            std::memcmp(m->data, ExifSignature, sizeof ExifSignature) != 0)
            continue;
        return ExifOrientation(m->data, m->data_length);
    }
    return OrientationUpright;
}

// [SECTION] Turns

PixelTurn TurnOfOrientation(int orientation)
{
    switch (orientation) {
    case OrientationMirrored:
        return {-1, 0, 0, 1};
    case OrientationHalfTurn:
        return {-1, 0, 0, -1};
    case OrientationFlipped:
        return {1, 0, 0, -1};
    case OrientationTransposed:
        return {0, 1, 1, 0};
    case OrientationClockwise:
        return {0, -1, 1, 0};
    case OrientationTransverse:
        return {0, -1, -1, 0};
    case OrientationAnticlockwise:
        return {0, 1, -1, 0};
    default:
        return {1, 0, 0, 1};
    }
}

PixelTurn QuarterTurnAnticlockwise()
{
    return TurnOfOrientation(OrientationAnticlockwise);
}

// As matrices on coordinates about the picture's centre: `second` times `first`.
PixelTurn ThenTurn(const PixelTurn& first, const PixelTurn& second)
{
    PixelTurn t;
    t.xFromX = int8_t(second.xFromX * first.xFromX + second.xFromY * first.yFromX);
    t.xFromY = int8_t(second.xFromX * first.xFromY + second.xFromY * first.yFromY);
    t.yFromX = int8_t(second.yFromX * first.xFromX + second.yFromY * first.yFromX);
    t.yFromY = int8_t(second.yFromX * first.xFromY + second.yFromY * first.yFromY);
    return t;
}

// Each turn is an orthogonal matrix: its inverse is its transpose.
PixelTurn InverseOf(const PixelTurn& turn)
{
    return {turn.xFromX, turn.yFromX, turn.xFromY, turn.yFromY};
}

namespace {

// Row y from the top.
uint16_t* RowFromTop(const PixelRows& picture, int32_t y)
{
    return picture.pixels + size_t(picture.height - 1 - y) * size_t(picture.rowPixels);
}

// One destination coordinate from a source pixel's.
int32_t TurnedCoordinate(int8_t fromX, int8_t fromY, int32_t x, int32_t y, int32_t width,
                         int32_t height)
{
    if (fromX > 0)
        return x;
    if (fromX < 0)
        return width - 1 - x;
    if (fromY > 0)
        return y;
    return height - 1 - y;
}

// Row `to` made row `from` mirrored across, and `from` made `to` mirrored across: two distinct
// rows of `width` pixels swapped end for end in one pass.
void SwapReversed(uint16_t* __restrict to, uint16_t* __restrict from, int32_t width)
{
    for (int32_t l = 0; l < width; l++) {
        uint16_t kept = to[l];
        to[l] = from[width - 1 - l];
        from[width - 1 - l] = kept;
    }
}

void SwapRows(uint16_t* __restrict a, uint16_t* __restrict b, int32_t width)
{
    for (int32_t x = 0; x < width; x++) {
        uint16_t kept = a[x];
        a[x] = b[x];
        b[x] = kept;
    }
}

void ReverseRow(uint16_t* row, int32_t width)
{
    for (int32_t l = 0, r = width - 1; l < r; l++, r--) {
        uint16_t kept = row[l];
        row[l] = row[r];
        row[r] = kept;
    }
}

}  // namespace

// One pass over the memory whatever is mirrored: rows from the two ends met in pairs.
void MirrorPixels(const PixelRows& picture, bool across, bool down)
{
    if (!down) {
        if (across)
            for (int32_t y = 0; y < picture.height; y++)
                ReverseRow(RowFromTop(picture, y), picture.width);
        return;
    }
    for (int32_t t = 0, b = picture.height - 1; t <= b; t++, b--) {
        uint16_t* top = RowFromTop(picture, t);
        if (t == b) {
            if (across)
                ReverseRow(top, picture.width);
        } else if (across) {
            SwapReversed(top, RowFromTop(picture, b), picture.width);
        } else {
            SwapRows(top, RowFromTop(picture, b), picture.width);
        }
    }
}

void CopyTurned(const PixelRows& from, const PixelTurn& turn, const PixelRows& to)
{
    for (int32_t y = 0; y < from.height; y++) {
        const uint16_t* row = RowFromTop(from, y);
        for (int32_t x = 0; x < from.width; x++) {
            int32_t toX = TurnedCoordinate(turn.xFromX, turn.xFromY, x, y, from.width, from.height);
            int32_t toY = TurnedCoordinate(turn.yFromX, turn.yFromY, x, y, from.width, from.height);
            RowFromTop(to, toY)[toX] = row[x];
        }
    }
}
