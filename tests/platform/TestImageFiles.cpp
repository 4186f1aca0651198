/*
 * Turns small RGBA pictures into complete PNG, BMP, JPEG and GIF files held in byte vectors, and
 * streams one larger PNG straight to disk. PNG and JPEG go through a shared step that cuts each
 * pixel to the channels wanted before the encoder runs. BMP is assembled by hand: pixel rows and
 * an info header are built first, then joined behind a file header whose size and offset come from
 * their lengths.
 */
#include "TestImageFiles.h"

#include <spng.h>

#include <cstdio>
#include <cstdlib>

// Nothing is checked: rgba must already hold width * height * 4 bytes and x, y must lie inside. At
// width 8, pixel (3, 2) starts at byte (2 * 8 + 3) * 4 = 76.
void TestPicture::Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

TestPicture SolidPicture(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    TestPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            picture.Set(x, y, r, g, b);
        }
    }
    return picture;
}

// The picture's samples with `channels` of each pixel's four.
static EncoderPicture Channels(const TestPicture& picture, int channels)
{
    EncoderPicture out = {picture.width, picture.height, channels, {}};
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        // The step stays 4 even when 3 channels are copied, which is how alpha is dropped.
        out.samples.insert(out.samples.end(), &picture.rgba[i], &picture.rgba[i] + channels);
    }
    return out;
}

std::vector<uint8_t> MakePng(const TestPicture& picture, int colourType, bool interlaced)
{
    // Any colourType other than 6 yields RGB.
    return EncodePng(Channels(picture, colourType == 6 ? 4 : 3), interlaced);
}

// Low byte first, as BMP requires: 0x1234 becomes 34 12. Bits above 16 are dropped.
static void PutU16(std::vector<uint8_t>* out, uint32_t value)
{
    out->push_back(uint8_t(value));
    out->push_back(uint8_t(value >> 8));
}

static void PutU32(std::vector<uint8_t>* out, uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

std::vector<uint8_t> BmpInfoHeader(int32_t width, int32_t height, uint16_t bitsPerPixel,
                                   uint32_t compression, uint32_t coloursUsed)
{
    std::vector<uint8_t> header;
    PutU32(&header, 40);
    PutU32(&header, uint32_t(width));
    // A negative height, the mark of a top-down picture, survives the cast as two's complement: -2
    // is stored as FE FF FF FF.
    PutU32(&header, uint32_t(height));
    PutU16(&header, 1);
    PutU16(&header, bitsPerPixel);
    PutU32(&header, compression);
    PutU32(&header, 0);
    PutU32(&header, 2835);
    PutU32(&header, 2835);
    PutU32(&header, coloursUsed);
    PutU32(&header, 0);
    return header;
}

std::vector<uint8_t> MakeBmpFile(const std::vector<uint8_t>& header,
                                 const std::vector<uint8_t>& palette,
                                 const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> file = {'B', 'M'};
    // With a 40-byte header and no palette the pixels start at 54.
    uint32_t offset = uint32_t(14 + header.size() + palette.size());
    PutU32(&file, uint32_t(offset + pixels.size()));
    PutU32(&file, 0);
    PutU32(&file, offset);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

std::vector<uint8_t> MakeBmp24(const TestPicture& picture, bool topDown)
{
    std::vector<uint8_t> pixels;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, so the stride is 16.
    size_t stride = (size_t(picture.width) * 3 + 3) / 4 * 4;
    for (int32_t i = 0; i < picture.height; i++) {
        int32_t y = topDown ? i : picture.height - 1 - i;
        size_t start = pixels.size();
        for (int32_t x = 0; x < picture.width; x++) {
            const uint8_t* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
            // BMP stores blue first.
            pixels.push_back(p[2]);
            pixels.push_back(p[1]);
            pixels.push_back(p[0]);
        }
        pixels.resize(start + stride, 0);
    }
    // The sign of the height must agree with the row order chosen above, or the picture reads
    // upside down.
    return MakeBmpFile(
        BmpInfoHeader(picture.width, topDown ? -picture.height : picture.height, 24, 0), {},
        pixels);
}

std::vector<uint8_t> MakeJpeg(const TestPicture& picture, int quality)
{
    JpegOptions options;
    options.quality = quality;
    return EncodeJpeg(Channels(picture, 3), options);
}

std::vector<uint8_t> MakeGif(int screenWidth, int screenHeight, const std::vector<uint8_t>& colours,
                             const std::vector<GifImage>& images)
{
    GifPicture gif = {
        .width = screenWidth, .height = screenHeight, .palette = colours, .frames = images};
    // Replaces any delay the caller set, in the copy only.
    for (GifFrame& frame : gif.frames) {
        frame.delay = 10;
    }
    return EncodeGif(gif);
}

bool WriteQuadrantPng(const std::string& path, int32_t width, int32_t height)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_file(context, file);
    spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(context, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    spng_ihdr ihdr = {};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(context, &ihdr);
    // No image is passed: the progressive flag leaves the rows to the loop below, and finalize
    // ends the file after the last one.
    bool ok = spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                                SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0;
    // Two rows serve the whole picture. Halves round down, so at width 5 the left part has 2
    // columns and the right 3.
    std::vector<uint8_t> top(size_t(width) * 3);
    std::vector<uint8_t> bottom(size_t(width) * 3);
    for (int32_t x = 0; x < width; x++) {
        bool left = x < width / 2;
        uint8_t* t = &top[size_t(x) * 3];
        uint8_t* b = &bottom[size_t(x) * 3];
        t[0] = left ? 255 : 0;
        t[1] = left ? 0 : 255;
        t[2] = 0;
        b[0] = left ? 0 : 255;
        b[1] = left ? 0 : 255;
        b[2] = 255;
    }
    int status = 0;
    for (int32_t y = 0; ok && y < height && status == 0; y++) {
        status = spng_encode_row(context, y < height / 2 ? top.data() : bottom.data(), top.size());
    }
    // The last row reports SPNG_EOI instead of 0, so any other status means an incomplete picture.
    ok = ok && status == SPNG_EOI;
    spng_ctx_free(context);
    // fclose stands first so that the file is closed even when encoding failed, and a failed final
    // flush also returns false.
    return fclose(file) == 0 && ok;
}
