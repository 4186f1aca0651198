// PNG through libspng, pulled through the reader. A non-interlaced picture is decoded row by
// row straight into the filter, so its size costs no memory; an interlaced one is decoded
// whole first, within the budget. Samples are raw (no gamma), 16-bit samples cut to 8 bits,
// tRNS and alpha laid over black.
#include "platform/decode/Decode.h"

#include <spng.h>

namespace {

// Chunk data libspng may hold (text, profiles): an ancillary chunk beyond this is refused.
constexpr size_t LargestPngChunk = size_t(16) << 20;
constexpr size_t PngChunkCache = size_t(64) << 20;

int ReadPngBytes(spng_ctx* context, void* user, void* destination, size_t length)
{
    ChunkReader* reader = static_cast<ChunkReader*>(user);
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (length > 0) {
        uint32_t part = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
        if (!ReadExactly(reader, out, part))
            return SPNG_IO_EOF;
        out += part;
        length -= part;
    }
    return 0;
}

// True for a step of libspng that went well; otherwise its message is noted for the trace.
bool PngStep(ImageDecode* decode, const char* stage, int status)
{
    if (status != 0)
        NoteDecodeFailure(decode, stage, spng_strerror(status));
    return status == 0;
}

bool DecodeRowByRow(ImageDecode* decode, spng_ctx* context, uint32_t width, int format)
{
    int64_t rowBytes = int64_t(width) * (format == SPNG_FMT_RGBA8 ? 4 : 3);
    uint8_t* row = static_cast<uint8_t*>(AllocateDecodeMemory(decode, rowBytes));
    if (!row)
        return false;
    int status = 0;
    while (status == 0 && PictureGoesOn(decode)) {
        status = spng_decode_row(context, row, static_cast<size_t>(rowBytes));
        if (status == 0 || status == SPNG_EOI)
            AddPictureRow(decode, row);
    }
    FreeDecodeMemory(decode, row, rowBytes);
    if (status != SPNG_EOI)
        PngStep(decode, "rows", status);  // 0: the picture was abandoned, its reason noted
    return status == SPNG_EOI;
}

bool DecodeWhole(ImageDecode* decode, spng_ctx* context, uint32_t width, uint32_t height,
                 int format)
{
    int64_t rowBytes = int64_t(width) * (format == SPNG_FMT_RGBA8 ? 4 : 3);
    int64_t imageBytes = rowBytes * height;
    uint8_t* image = static_cast<uint8_t*>(AllocateDecodeMemory(decode, imageBytes));
    if (!image)
        return false;
    bool decoded = PngStep(decode, "image",
                           spng_decode_image(context, image, static_cast<size_t>(imageBytes),
                                             format, SPNG_DECODE_TRNS));
    if (decoded)
        for (uint32_t y = 0; y < height; y++)
            AddPictureRow(decode, image + rowBytes * y);
    FreeDecodeMemory(decode, image, imageBytes);
    return decoded;
}

bool StartAllowed(ImageDecode* decode, const spng_ihdr& ihdr)
{
    if (PictureSizeAllowed(ihdr.width, ihdr.height))
        return true;
    NoteDecodeFailure(decode, "size", "refused: a picture of more than 16384 x 16384 pixels");
    return false;
}

}  // namespace

bool DecodePng(ImageDecode* decode)
{
    spng_ctx* context = spng_ctx_new(0);
    if (!context)
        return false;
    spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_chunk_limits(context, LargestPngChunk, PngChunkCache);
    spng_set_image_limits(context, static_cast<uint32_t>(MaxSourcePixels),
                          static_cast<uint32_t>(MaxSourcePixels));
    bool decoded = false;
    spng_ihdr ihdr = {};
    spng_trns trns = {};
    if (PngStep(decode, "header", spng_set_png_stream(context, ReadPngBytes, &decode->reader)) &&
        PngStep(decode, "header", spng_get_ihdr(context, &ihdr)) && StartAllowed(decode, ihdr)) {
        int trnsStatus = spng_get_trns(context, &trns);  // reads the chunks before the image
        bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || trnsStatus == 0;
        // Opaque pictures decode to three samples a pixel: less for both sides to move.
        int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
        if ((trnsStatus == SPNG_ECHUNKAVAIL || PngStep(decode, "header", trnsStatus)) &&
            StartPicture(decode, static_cast<int32_t>(ihdr.width),
                         static_cast<int32_t>(ihdr.height),
                         alpha ? PixelLayout::Rgba : PixelLayout::Rgb, RowOrder::TopDown)) {
            if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
                decoded = PngStep(decode, "image",
                                  spng_decode_image(context, nullptr, 0, format,
                                                    SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) &&
                          DecodeRowByRow(decode, context, ihdr.width, format);
            } else {
                decoded = DecodeWhole(decode, context, ihdr.width, ihdr.height, format);
            }
            // Reading on to the end checks the last image chunk's CRC, which the rows alone
            // never reach.
            decoded = decoded && PngStep(decode, "end", spng_decode_chunks(context)) &&
                      FinishPicture(decode);
        }
    }
    spng_ctx_free(context);
    return decoded;
}
