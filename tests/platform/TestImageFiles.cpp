#include "TestImageFiles.h"

#include <gif_lib.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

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

std::vector<uint8_t> MakePng(const TestPicture& picture, int colourType, bool interlaced)
{
    int channels = colourType == 6 ? 4 : 3;
    std::vector<uint8_t> samples;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        samples.insert(samples.end(), &picture.rgba[i], &picture.rgba[i] + channels);
    }
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {};
    ihdr.width = uint32_t(picture.width);
    ihdr.height = uint32_t(picture.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = uint8_t(colourType);
    ihdr.interlace_method = interlaced ? 1 : 0;
    spng_set_ihdr(context, &ihdr);
    std::vector<uint8_t> file;
    if (spng_encode_image(context, samples.data(), samples.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE) == 0) {
        size_t size = 0;
        int error = 0;
        uint8_t* png = static_cast<uint8_t*>(spng_get_png_buffer(context, &size, &error));
        if (png) {
            file.assign(png, png + size);
            free(png);
        }
    }
    spng_ctx_free(context);
    return file;
}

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
    size_t stride = (size_t(picture.width) * 3 + 3) / 4 * 4;
    for (int32_t i = 0; i < picture.height; i++) {
        int32_t y = topDown ? i : picture.height - 1 - i;
        size_t start = pixels.size();
        for (int32_t x = 0; x < picture.width; x++) {
            const uint8_t* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
            pixels.push_back(p[2]);
            pixels.push_back(p[1]);
            pixels.push_back(p[0]);
        }
        pixels.resize(start + stride, 0);
    }
    return MakeBmpFile(BmpInfoHeader(picture.width, topDown ? -picture.height : picture.height,
                                     24, 0),
                       {}, pixels);
}

std::vector<uint8_t> MakeJpeg(const TestPicture& picture, int quality)
{
    jpeg_compress_struct info = {};
    jpeg_error_mgr errors = {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(picture.width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int32_t x = 0; x < picture.width; x++) {
            memcpy(&row[size_t(x) * 3],
                   &picture.rgba[(size_t(info.next_scanline) * picture.width + x) * 4], 3);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> file(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return file;
}

static int WriteToVector(GifFileType* gif, const GifByteType* bytes, int length)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

std::vector<uint8_t> MakeGif(int screenWidth, int screenHeight, const std::vector<uint8_t>& colours,
                             const std::vector<GifImage>& images)
{
    std::vector<uint8_t> file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, WriteToVector, &error);
    if (!gif) {
        return file;
    }
    EGifSetGifVersion(gif, true);
    int count = int(colours.size() / 3);
    std::vector<GifColorType> table(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        table[size_t(i)] = {colours[size_t(i) * 3], colours[size_t(i) * 3 + 1],
                            colours[size_t(i) * 3 + 2]};
    }
    ColorMapObject* map = GifMakeMapObject(count, table.data());
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map);
    for (const GifImage& image : images) {
        if (image.control) {
            GraphicsControlBlock control = {};
            control.DelayTime = 10;
            control.TransparentColor = image.transparent;
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        }
        EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlaced,
                         nullptr);
        // Interlaced images are written in their four passes.
        std::vector<int> order;
        if (image.interlaced) {
            const int start[4] = {0, 4, 2, 1};
            const int step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++) {
                for (int y = start[pass]; y < image.height; y += step[pass]) {
                    order.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < image.height; y++) {
                order.push_back(y);
            }
        }
        for (int y : order) {
            std::vector<GifPixelType> line(image.indices.begin() + long(y) * image.width,
                                           image.indices.begin() + long(y + 1) * image.width);
            EGifPutLine(gif, line.data(), image.width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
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
    bool ok = spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                                SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0;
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
        status = spng_encode_row(context, y < height / 2 ? top.data() : bottom.data(),
                                 top.size());
    }
    ok = ok && status == SPNG_EOI;
    spng_ctx_free(context);
    return fclose(file) == 0 && ok;
}
