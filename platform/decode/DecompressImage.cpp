// The image decompression library: GIF (giflib), PNG (libspng), BMP (our own) and JPEG
// (libjpeg), read through the caller's read function and made into a 16-bit bitmap.
//
// What it does with the request:
//   - The format is told by the file's first bytes, never by its name.
//   - maxWidth x maxHeight bounds the bitmap. The picture is shrunk, keeping its shape, until
//     it fits inside (the overflowing side becomes the bound, the other side follows rounded
//     down, at least 1 pixel); a picture that already fits keeps its size: never enlarged.
//     Shrinking averages the source pixels each output pixel covers (a box filter; JPEG is
//     first reduced by the library's DCT scaling to the smallest power of two that still
//     covers the fitted size). Thumbnail requests (54 x 54) and full pictures (5120 x 5120)
//     differ only by these two numbers.
//   - scale is not read: the size comes from maxWidth and maxHeight alone. bitDepth is not
//     read either: the bitmap is always 16 bits (5-6-5 bit fields, rows bottom-up, an even
//     number of pixels a row), made on drawingContext.
//   - transparentOverride all bits set (the program's value): the file's own transparency is
//     used. Any other value names the GIF colour index that is transparent in place of the
//     file's own (a value above 255: none is); other formats ignore it. Transparent and
//     partly transparent pixels are laid over black.
//   - workBuffer (at least 1 KiB, else a buffer of our own is used) buffers the reads; its
//     first workBufferFill bytes are taken as the file's first bytes.
//   - rendererOut and progressCallback are not used.
//   - An animated GIF shows its first frame; interlaced GIF and PNG decode fully; 16-bit PNG
//     samples are cut to 8 bits; gamma is ignored.
//   - The bitmap is stored through bitmapOut only on success; the result is then 1. A file
//     that cannot be decoded stores nothing and gives 0.
// Memory stays per row (the bitmap plus a few rows) except where the format needs the whole
// picture (interlaced files, GIF frames made of several images, progressive JPEG), and a GIF
// image that later images may join is kept as its stored data. Every decode takes its memory
// from the process's picture memory budget (Platform.h): a request of at most
// ThumbnailRequestSide a side from the thumbnails' share, any other from the rest. A decode that
// would pass its share, or a picture of more than MaxSourcePixels (16384 x 16384), is refused
// before anything large is allocated. No other state outlives a call: two threads may decode
// at once. libjpeg's messages name the file when userValue is one of the device's open files
// (as the program's is).
#include "platform/Internal.h"
#include "platform/decode/Decode.h"
#include "platform/decode/WorkBudget.h"

#include <cstdlib>
#include <cstring>

namespace {

enum class ImageFormat { Unknown, Gif, Png, Bmp, Jpeg };

ImageFormat SniffFormat(ChunkReader* reader)
{
    const uint8_t* b = nullptr;
    uint32_t n = PeekBytes(reader, &b, 8);
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && memcmp(b, pngSignature, 8) == 0)
        return ImageFormat::Png;
    if (n >= 6 && memcmp(b, "GIF8", 4) == 0 && (b[4] == '7' || b[4] == '9') && b[5] == 'a')
        return ImageFormat::Gif;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return ImageFormat::Bmp;
    // The start-of-image marker alone: libjpeg itself skips stray bytes before the next one.
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8)
        return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

constexpr uint32_t SmallestWorkBuffer = 1024;
constexpr uint32_t OwnBufferSize = 16384;

}  // namespace

int32_t DecompressImageFile(DecoderRequest* request)
{
    if (!request || request->recordSize < sizeof(DecoderRequest) || !request->bitmapOut ||
        !request->readCallback || request->maxWidth <= 0 || request->maxHeight <= 0)
        return 0;
    ImageDecode decode = {};
    decode.maxWidth = request->maxWidth;
    decode.maxHeight = request->maxHeight;
    decode.context = request->drawingContext;
    decode.transparentOverride = request->transparentOverride;
    bool thumbnail =
        request->maxWidth <= ThumbnailRequestSide && request->maxHeight <= ThumbnailRequestSide;
    decode.purpose = thumbnail ? LoadPurpose::Thumbnail : LoadPurpose::Viewer;
    std::u16string devicePath;
    if (request->userValue <= UINT32_MAX &&
        DevicePathOfFile(static_cast<FileHandle>(request->userValue), &devicePath))
        decode.devicePath = devicePath.c_str();

    uint8_t* ownBuffer = nullptr;
    if (request->workBuffer && request->workBufferSize >= SmallestWorkBuffer) {
        StartReader(&decode.reader, request->readCallback, request->userValue, request->workBuffer,
                    request->workBufferSize, request->workBufferFill);
    } else {
        ownBuffer = static_cast<uint8_t*>(malloc(OwnBufferSize));
        if (!ownBuffer)
            return 0;
        StartReader(&decode.reader, request->readCallback, request->userValue, ownBuffer,
                    OwnBufferSize, 0);
    }

    bool decoded = false;
    ImageFormat format = SniffFormat(&decode.reader);
    switch (format) {
    case ImageFormat::Gif:
        decoded = DecodeGif(&decode);
        break;
    case ImageFormat::Png:
        decoded = DecodePng(&decode);
        break;
    case ImageFormat::Bmp:
        decoded = DecodeBmp(&decode);
        break;
    case ImageFormat::Jpeg:
        decoded = DecodeJpeg(&decode);
        break;
    case ImageFormat::Unknown:
        NoteDecodeFailure(&decode, "format", "not a GIF, PNG, BMP or JPEG file");
        break;
    }
    free(ownBuffer);
    bool made = decoded && decode.bitmap != NoHandle;
    // JPEG traces its own failures, with the library's message.
    if (!made && format != ImageFormat::Jpeg) {
        TraceDecodeFailure(decode.devicePath, decode.failedStage ? decode.failedStage : "decode",
                           decode.failure ? decode.failure : "damaged");
    }
    if (!made)
        AbandonPicture(&decode);
    // The bitmap leaves the decode: what the decode still counts is given back.
    ReleaseDecodeMemory(&decode, decode.bytesInUse);
    if (!made)
        return 0;
    *request->bitmapOut = decode.bitmap;
    return 1;
}
