// BMP byte by byte.
#include "tools/encoders/Encoders.h"

namespace {

void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const EncoderPicture& picture)
{
    if (picture.channels != 3 || picture.width <= 0 || picture.height <= 0 ||
        picture.samples.size() != size_t(picture.width) * picture.height * 3)
        return {};
    uint32_t rowBytes = (uint32_t(picture.width) * 3 + 3) & ~3u;
    uint32_t pixelBytes = rowBytes * uint32_t(picture.height);
    std::vector<uint8_t> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    PutLittle(out, 54 + pixelBytes, 4);  // file size
    PutLittle(out, 0, 4);                // reserved
    PutLittle(out, 54, 4);               // offset of the pixels
    PutLittle(out, 40, 4);               // size of the information header
    PutLittle(out, uint32_t(picture.width), 4);
    PutLittle(out, uint32_t(picture.height), 4);  // positive: bottom row first
    PutLittle(out, 1, 2);                         // planes
    PutLittle(out, 24, 2);                        // bits a pixel
    PutLittle(out, 0, 4);                         // no compression
    PutLittle(out, pixelBytes, 4);
    PutLittle(out, 2835, 4);  // 72 dots an inch, in dots a metre
    PutLittle(out, 2835, 4);
    PutLittle(out, 0, 4);  // colours used
    PutLittle(out, 0, 4);  // important colours
    for (int y = picture.height - 1; y >= 0; --y) {
        const uint8_t* row = &picture.samples[size_t(y) * picture.width * 3];
        for (int x = 0; x < picture.width; ++x) {
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3]);
        }
        for (uint32_t pad = uint32_t(picture.width) * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}
