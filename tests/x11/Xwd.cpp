// X Window Dump files: a header of 25 big-endian 32-bit fields (the header's own size first,
// the window name after them), the colour map entries (12 bytes each), then the pixel rows.
#include "tests/x11/Xwd.h"

namespace {

constexpr uint32_t XwdVersion = 7;
constexpr uint32_t ZPixmap = 2;
constexpr size_t FieldCount = 25;
constexpr size_t ColourEntryBytes = 12;

enum Field {
    HeaderSize = 0,
    FileVersion = 1,
    PixmapFormat = 2,
    PixmapWidth = 4,
    PixmapHeight = 5,
    ByteOrder = 7,  // of the pixels: 0 least significant byte first
    BitsPerPixel = 11,
    BytesPerLine = 12,
    RedMask = 14,
    GreenMask = 15,
    BlueMask = 16,
    ColourCount = 19,
};

// The caller must make sure that four bytes exist from `at` on. Reading through unsigned char
// keeps bytes of 0x80 and above from being sign-extended into the higher bits.
uint32_t BigEndian(const std::string& bytes, size_t at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The channel under `mask`, as 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask)
{
    // A mask without a set bit would give the loop below nothing to stop at.
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        shift++;
    uint32_t top = mask >> shift;
    uint32_t value = (pixel & mask) >> shift;
    // Scales a narrower channel to the full range: mask 0x7C00 gives shift 10 and top 31, so a
    // value of 16 becomes 16 * 255 / 31 = 131.
    return top == 255 ? value : value * 255 / top;
}

}  // namespace

Capture ParseXwd(const std::string& bytes)
{
    Capture capture;
    if (bytes.size() < FieldCount * 4)
        return capture;
    uint32_t field[FieldCount];
    for (size_t i = 0; i < FieldCount; i++)
        field[i] = BigEndian(bytes, i * 4);
    uint32_t bitsPerPixel = field[BitsPerPixel];
    if (field[FileVersion] != XwdVersion || field[PixmapFormat] != ZPixmap ||
        (bitsPerPixel != 24 && bitsPerPixel != 32) || field[HeaderSize] < FieldCount * 4)
        return capture;
    // The sums and products of these 32-bit fields are done in 64 bits, so they cannot wrap before
    // they are compared with the file size.
    uint64_t width = field[PixmapWidth], height = field[PixmapHeight];
    uint64_t pixelsAt =
        uint64_t(field[HeaderSize]) + uint64_t(field[ColourCount]) * ColourEntryBytes;
    uint64_t stride = field[BytesPerLine];
    // Rows may be padded, so the stride may exceed the pixel bytes but not fall short: 100 pixels
    // of 24 bits need at least 300. Once this passes, each row read below lies inside `bytes`.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
        stride < width * bitsPerPixel / 8 || pixelsAt + stride * height > bytes.size())
        return capture;
    // The width stays 0 until all checks have passed, which is what makes Valid() false after an
    // early return.
    capture.width = static_cast<int>(width);
    capture.height = static_cast<int>(height);
    capture.pixels.resize(width * height);
    size_t pixelBytes = bitsPerPixel / 8;
    bool leastFirst = field[ByteOrder] == 0;
    for (uint64_t y = 0; y < height; y++) {
        const unsigned char* row =
            reinterpret_cast<const unsigned char*>(bytes.data()) + pixelsAt + y * stride;
        for (uint64_t x = 0; x < width; x++) {
            const unsigned char* p = row + x * pixelBytes;
            uint32_t pixel = 0;
            for (size_t i = 0; i < pixelBytes; i++) {
                // Takes the most significant byte first: 33 22 11 00, stored least first, is read
                // from index 3 down and gives 0x00112233.
                size_t index = leastFirst ? pixelBytes - 1 - i : i;
                pixel = pixel << 8 | p[index];
            }
            capture.pixels[y * width + x] = Channel(pixel, field[RedMask]) << 16 |
                                            Channel(pixel, field[GreenMask]) << 8 |
                                            Channel(pixel, field[BlueMask]);
        }
    }
    return capture;
}
