// The four encoders of the sample pictures.
#include "tools/Encoders.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <spng.h>

namespace {

// `manager` must stay the first member: libjpeg hands back a pointer to it, and JpegFail casts
// that pointer to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf back;
};

// libjpeg requires that error_exit does not return, so this prints the message and jumps to the
// setjmp in WriteJpeg.
void JpegFail(j_common_ptr info)
{
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

// `bytes` holds the rows top to bottom without padding, 4 bytes a pixel with alpha and 3 without,
// and `size` must match that exactly.
bool WriteSpng(const std::string& path, const uint8_t* bytes, size_t size, int width, int height,
               bool alpha)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_ihdr header = {};
    header.width = uint32_t(width);
    header.height = uint32_t(height);
    header.bit_depth = 8;
    header.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    // The spng calls return 0 on success, and the chain stops at the first that fails.
    bool ok = ctx && spng_set_png_file(ctx, file) == 0 && spng_set_ihdr(ctx, &header) == 0 &&
              spng_encode_image(ctx, bytes, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    spng_ctx_free(ctx);
    // The close comes first in the condition so that it also runs after a failed encode. Buffered
    // bytes may reach the disk only here, so its result counts too.
    return std::fclose(file) == 0 && ok;
}

// Rounds to the nearest step: 0.5 gives 127.5 and so 128, where a plain conversion would cut it to
// 127.
uint8_t ByteOf(float v)
{
    return uint8_t(std::lround(Clamp01(v) * 255));
}

// Shifting makes the output the same on any host byte order: 2835 is 0x0B13, so four bytes come
// out as 13 0B 00 00.
void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

bool WriteJpeg(const std::string& path, const Picture& picture, int quality, bool progressive)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info;
    JpegError error;
    // The error manager must be in place before jpeg_create_compress, which can itself fail.
    // jpeg_std_error fills in all the handlers, so error_exit is replaced after it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    // A libjpeg failure further down comes back here with 1. `file` is set before the setjmp and
    // not changed after it, so its value is still good after the jump.
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset the tables and
    // options, so quality, coding and progression have to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter. The
    // library only reads the row, which is why the const can be cast away.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&picture.rgb[size_t(info.next_scanline) * picture.width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

bool WritePng(const std::string& path, const Picture& picture)
{
    return WriteSpng(path, picture.rgb.data(), picture.rgb.size(), picture.width, picture.height, false);
}

bool WritePngWithAlpha(const std::string& path, const AlphaPicture& picture)
{
    return WriteSpng(path, picture.rgba.data(), picture.rgba.size(), picture.width, picture.height, true);
}

// All frames are drawn with the palette of the first, as no frame gets a map of its own; their
// indices must mean the same colours. `delay` is in hundredths of a second.
bool WriteGif(const std::string& path, const std::vector<IndexedPicture>& frames, int delay,
              bool interlaced)
{
    if (frames.empty() || frames[0].palette.empty() || frames[0].palette.size() > 256)
        return false;
    const IndexedPicture& first = frames[0];
    // A GIF colour map has a power of two entries: 5 colours make a map of 8, and the 3 left over
    // stay black.
    int colours = 2;
    while (colours < int(first.palette.size()))
        colours *= 2;
    std::vector<GifColorType> entries(size_t(colours), GifColorType{0, 0, 0});
    for (size_t i = 0; i < first.palette.size(); ++i)
        entries[i] = {ByteOf(first.palette[i].r), ByteOf(first.palette[i].g), ByteOf(first.palette[i].b)};

    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        return false;
    // Extension blocks need GIF89a. The signature goes out with the screen descriptor, so the
    // version is chosen before that.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(colours, entries.data());
    bool ok = map && EGifPutScreenDesc(gif, first.width, first.height, 8, 0, map) == GIF_OK;
    if (ok && frames.size() > 1) {
        // Loop for ever.
        const unsigned char loop[3] = {1, 0, 0};
        // The loop block has to come before the first image. Its last two bytes are the repeat
        // count, low byte first, and 0 means no end.
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const IndexedPicture& frame : frames) {
        if (!ok)
            break;
        if (frames.size() > 1) {
            GraphicsControlBlock control = {DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
            GifByteType bytes[4];
            EGifGCBToExtension(&control, bytes);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, bytes) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, 0, 0, frame.width, frame.height, interlaced, nullptr) == GIF_OK;
        // Interlaced rows go in four passes: every 8th from 0, every 8th from 4, every 4th
        // from 2, every 2nd from 1.
        const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        // The interlace flag does not reorder anything, so the rows are sent in file order. A
        // height of 10 gives 0 8, then 4, then 2 6, then 1 3 5 7 9.
        for (int pass = 0; pass < (interlaced ? 4 : 1) && ok; ++pass) {
            int start = interlaced ? starts[pass] : 0, step = interlaced ? steps[pass] : 1;
            for (int y = start; y < frame.height && ok; y += step) {
                GifPixelType* row = const_cast<GifPixelType*>(&frame.indices[size_t(y) * frame.width]);
                ok = EGifPutLine(gif, row, frame.width) == GIF_OK;
            }
        }
    }
    // giflib keeps its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

bool WriteBmp(const std::string& path, const Picture& picture)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes of pixels and (15 +
    // 3) & ~3 = 16 in the file.
    uint32_t rowBytes = (uint32_t(picture.width) * 3 + 3) & ~3u;
    uint32_t pixelBytes = rowBytes * uint32_t(picture.height);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the file header of 14 bytes plus the information header of 40, and must match what is
    // pushed before the pixels.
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
        const uint8_t* row = &picture.rgb[size_t(y) * picture.width * 3];
        for (int x = 0; x < picture.width; ++x) {
            // BMP stores blue, green, red, the reverse of the order in `rgb`.
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3]);
        }
        for (uint32_t pad = uint32_t(picture.width) * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && ok;
}
