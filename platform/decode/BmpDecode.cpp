// BMP, our own decoder: 1, 2, 4, 8, 16, 24 and 32 bits a pixel, RLE4 and RLE8, bit fields
// (with alpha where a mask gives it), OS/2 headers, top-down pictures. Read a row at a time
// from the reader and handed to the filter bottom-up as stored, so memory stays per row.
//
// Every read is checked before its bytes are used, every colour index against the palette,
// every RLE run against its row, and the size against the limits before anything is
// allocated. A stage that fails fails the whole decode; nothing partial is shown except what
// RLE leaves undrawn on purpose (skipped pixels are black).
#include "platform/decode/Decode.h"

#include <cstring>

namespace {

enum : uint32_t {
    CompressionNone = 0,
    CompressionRle8 = 1,
    CompressionRle4 = 2,
    CompressionBitFields = 3,
    CompressionAlphaBitFields = 6,
};

struct ChannelMask {
    uint32_t mask;
    int shift;
    int bits;
};

struct BmpDecoder {
    ImageDecode* decode;
    ChunkReader* reader;
    uint64_t position;  // bytes read from the start of the file
    uint32_t pixelOffset;
    uint32_t headerSize;
    int32_t width;
    int32_t height;
    bool topDown;
    uint32_t bitsPerPixel;
    uint32_t compression;
    uint32_t coloursUsed;
    uint32_t masks[4];  // red, green, blue, alpha
    bool alpha;
    uint8_t palette[256][3];  // red, green, blue
    int32_t paletteSize;
    ChannelMask channels[4];
};

// [SECTION] Reading, each read checked.

bool ReadRaw(BmpDecoder* bmp, void* out, uint32_t count)
{
    if (!ReadExactly(bmp->reader, out, count))
        return false;
    bmp->position += count;
    return true;
}

uint16_t U16At(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t U32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadU32(BmpDecoder* bmp, uint32_t* value)
{
    uint8_t bytes[4];
    if (!ReadRaw(bmp, bytes, 4))
        return false;
    *value = U32At(bytes);
    return true;
}

bool SkipTo(BmpDecoder* bmp, uint64_t offset)
{
    if (offset < bmp->position)
        return false;
    if (!SkipBytes(bmp->reader, offset - bmp->position))
        return false;
    bmp->position = offset;
    return true;
}

// [SECTION] Headers

bool ReadFileHeader(BmpDecoder* bmp)
{
    uint8_t header[14];
    if (!ReadRaw(bmp, header, sizeof(header)) || header[0] != 'B' || header[1] != 'M')
        return false;
    bmp->pixelOffset = U32At(header + 10);  // file size and reserved words are not trusted
    return true;
}

bool HeaderSizeKnown(uint32_t size)
{
    // 12: OS/2 1.x; 16 to 64: OS/2 2.x, whose header may be cut short, and the Windows 40, 52
    // and 56; 108 and 124: Windows v4 and v5.
    return size == 12 || (size >= 16 && size <= 64 && size % 4 == 0) || size == 108 || size == 124;
}

bool IsOs2Version2(uint32_t size)
{
    return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
}

bool ReadInfoHeader(BmpDecoder* bmp)
{
    if (!ReadU32(bmp, &bmp->headerSize) || !HeaderSizeKnown(bmp->headerSize))
        return false;
    uint8_t h[124] = {};
    if (!ReadRaw(bmp, h, bmp->headerSize - 4))
        return false;
    int64_t height = 0;
    if (bmp->headerSize == 12) {
        bmp->width = U16At(h);
        height = U16At(h + 2);
        bmp->bitsPerPixel = U16At(h + 6);
        bmp->compression = CompressionNone;
    } else {
        bmp->width = static_cast<int32_t>(U32At(h));
        height = static_cast<int32_t>(U32At(h + 4));
        bmp->bitsPerPixel = U16At(h + 10);
        bmp->compression = U32At(h + 12);
        bmp->coloursUsed = U32At(h + 28);
        if (bmp->headerSize >= 52) {
            bmp->masks[0] = U32At(h + 36);
            bmp->masks[1] = U32At(h + 40);
            bmp->masks[2] = U32At(h + 44);
        }
        if (bmp->headerSize >= 56)
            bmp->masks[3] = U32At(h + 48);
        // OS/2 2.x uses 3 for Huffman 1D and 4 for RLE24, neither of which we read.
        if (IsOs2Version2(bmp->headerSize) && bmp->compression >= CompressionBitFields)
            return false;
    }
    bmp->topDown = height < 0;
    if (height < 0)
        height = -height;
    if (!PictureSizeAllowed(bmp->width, height))
        return false;
    bmp->height = static_cast<int32_t>(height);

    switch (bmp->bitsPerPixel) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    switch (bmp->compression) {
    case CompressionNone:
        return true;
    case CompressionRle8:
        return bmp->bitsPerPixel == 8 && !bmp->topDown;  // RLE cannot be stored top-down
    case CompressionRle4:
        return bmp->bitsPerPixel == 4 && !bmp->topDown;
    case CompressionBitFields:
    case CompressionAlphaBitFields:
        return bmp->bitsPerPixel == 16 || bmp->bitsPerPixel == 32;
    default:
        return false;  // JPEG, PNG and anything unknown
    }
}

bool MakeChannel(uint32_t mask, uint32_t bitsPerPixel, ChannelMask* channel)
{
    channel->mask = mask;
    channel->shift = 0;
    channel->bits = 0;
    if (mask == 0)
        return true;
    if (bitsPerPixel == 16 && mask > 0xFFFF)
        return false;
    while (!(mask & 1)) {
        mask >>= 1;
        channel->shift++;
    }
    while (mask & 1) {
        mask >>= 1;
        channel->bits++;
    }
    return mask == 0;  // the bits of a channel are contiguous
}

bool ReadMasks(BmpDecoder* bmp)
{
    bool bitFields =
        bmp->compression == CompressionBitFields || bmp->compression == CompressionAlphaBitFields;
    if (bmp->bitsPerPixel < 16)
        return true;
    if (!bitFields) {
        // The fixed layouts: 5-5-5 and 8-8-8 with the top bits unused, never alpha.
        bool wide = bmp->bitsPerPixel == 32;
        bmp->masks[0] = wide ? 0x00FF0000u : 0x7C00u;
        bmp->masks[1] = wide ? 0x0000FF00u : 0x03E0u;
        bmp->masks[2] = wide ? 0x000000FFu : 0x001Fu;
        bmp->masks[3] = 0;
    } else if (bmp->headerSize == 40) {
        int count = bmp->compression == CompressionAlphaBitFields ? 4 : 3;
        for (int i = 0; i < count; i++) {
            if (!ReadU32(bmp, &bmp->masks[i]))
                return false;
        }
    }
    if (!bitFields || (bmp->headerSize < 56 && bmp->compression != CompressionAlphaBitFields))
        bmp->masks[3] = 0;
    bmp->alpha = bmp->masks[3] != 0;
    for (int i = 0; i < 4; i++) {
        if (!MakeChannel(bmp->masks[i], bmp->bitsPerPixel, &bmp->channels[i]))
            return false;
    }
    return true;
}

bool ReadPalette(BmpDecoder* bmp)
{
    uint32_t entrySize = bmp->headerSize == 12 ? 3 : 4;
    uint64_t declared = bmp->coloursUsed;
    if (bmp->bitsPerPixel <= 8 && declared == 0)
        declared = uint64_t(1) << bmp->bitsPerPixel;
    if (bmp->bitsPerPixel > 8)
        declared = 0;  // a palette beside true colour is a hint for displays of old; unused
    // The palette cannot run into the pixels: the offset bounds it (a declared size may lie).
    if (bmp->pixelOffset > bmp->position) {
        uint64_t room = (bmp->pixelOffset - bmp->position) / entrySize;
        if (declared > room)
            declared = room;
    }
    bmp->paletteSize = declared > 256 ? 256 : static_cast<int32_t>(declared);
    for (int32_t i = 0; i < bmp->paletteSize; i++) {
        uint8_t entry[4];
        if (!ReadRaw(bmp, entry, entrySize))
            return false;
        bmp->palette[i][0] = entry[2];
        bmp->palette[i][1] = entry[1];
        bmp->palette[i][2] = entry[0];
    }
    if (bmp->bitsPerPixel <= 8 && bmp->paletteSize == 0)
        return false;
    // The pixels start at the offset, when the offset points past what was read.
    if (bmp->pixelOffset > bmp->position)
        return SkipTo(bmp, bmp->pixelOffset);
    return bmp->pixelOffset == bmp->position || bmp->pixelOffset == 0;
}

// [SECTION] Uncompressed rows

uint8_t ChannelValue(const ChannelMask* channel, uint32_t pixel, uint8_t absent)
{
    if (channel->bits == 0)
        return absent;
    uint32_t value = (pixel & channel->mask) >> channel->shift;
    if (channel->bits >= 8)
        return static_cast<uint8_t>(value >> (channel->bits - 8));
    uint32_t largest = (1u << channel->bits) - 1;
    return static_cast<uint8_t>((value * 255 + largest / 2) / largest);
}

bool ConvertIndexedRow(const BmpDecoder* bmp, const uint8_t* in, uint8_t* out)
{
    uint32_t bits = bmp->bitsPerPixel;
    uint32_t perByte = 8 / bits;
    uint32_t valueMask = (1u << bits) - 1;
    for (int32_t x = 0; x < bmp->width; x++) {
        uint32_t byte = in[x / perByte];
        uint32_t shift = 8 - bits * (x % perByte + 1);
        int32_t index = static_cast<int32_t>((byte >> shift) & valueMask);
        if (index >= bmp->paletteSize)
            return false;
        memcpy(out + x * 3, bmp->palette[index], 3);
    }
    return true;
}

void ConvertTrueColourRow(const BmpDecoder* bmp, const uint8_t* in, uint8_t* out)
{
    if (bmp->bitsPerPixel == 24) {
        for (int32_t x = 0; x < bmp->width; x++, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    }
    int step = bmp->alpha ? 4 : 3;
    for (int32_t x = 0; x < bmp->width; x++, out += step) {
        uint32_t pixel;
        if (bmp->bitsPerPixel == 16) {
            pixel = U16At(in);
            in += 2;
        } else {
            pixel = U32At(in);
            in += 4;
        }
        for (int c = 0; c < step; c++)
            out[c] = ChannelValue(&bmp->channels[c], pixel, c == 3 ? 255 : 0);
    }
}

bool DecodeRows(BmpDecoder* bmp)
{
    ImageDecode* decode = bmp->decode;
    int64_t stride = (int64_t(bmp->width) * bmp->bitsPerPixel + 31) / 32 * 4;
    int64_t outBytes = int64_t(bmp->width) * 4;
    uint8_t* in = static_cast<uint8_t*>(AllocateDecodeMemory(decode, stride));
    uint8_t* out = static_cast<uint8_t*>(AllocateDecodeMemory(decode, outBytes));
    bool indexed = bmp->bitsPerPixel <= 8;
    PixelLayout layout = bmp->alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
    bool ok = in && out && stride <= 0xFFFFFFFFll &&
              StartPicture(decode, bmp->width, bmp->height, layout,
                           bmp->topDown ? RowOrder::TopDown : RowOrder::BottomUp);
    for (int32_t row = 0; ok && PictureGoesOn(decode) && row < bmp->height; row++) {
        ok = ReadRaw(bmp, in, static_cast<uint32_t>(stride));
        if (ok && indexed)
            ok = ConvertIndexedRow(bmp, in, out);
        else if (ok)
            ConvertTrueColourRow(bmp, in, out);
        if (ok)
            AddPictureRow(decode, out);
    }
    FreeDecodeMemory(decode, in, stride);
    FreeDecodeMemory(decode, out, outBytes);
    return ok && FinishPicture(decode);
}

// [SECTION] RLE4 and RLE8. Rows are stored bottom-up; pixels the stream skips stay black.

struct RleRow {
    BmpDecoder* bmp;
    uint8_t* rgb;  // the current row, width x 3
    int32_t x;
    int32_t row;  // rows already handed on
    bool drawn;   // a pixel of the current row was set; rows never drawn go on as black
};

void EndRleRow(RleRow* r)
{
    AddPictureRow(r->bmp->decode, r->drawn ? r->rgb : nullptr);
    if (r->drawn)
        memset(r->rgb, 0, size_t(r->bmp->width) * 3);
    r->drawn = false;
    r->row++;
}

bool PutRleIndex(RleRow* r, uint32_t index)
{
    if (int32_t(index) >= r->bmp->paletteSize || r->x >= r->bmp->width)
        return false;
    memcpy(r->rgb + r->x * 3, r->bmp->palette[index], 3);
    r->x++;
    r->drawn = true;
    return true;
}

// A run of `count` pixels from `value`: one index (RLE8) or two alternating (RLE4).
bool PutRun(RleRow* r, uint32_t count, uint32_t value, bool four)
{
    if (int64_t(r->x) + count > r->bmp->width)
        return false;  // a run may not leave its row
    for (uint32_t i = 0; i < count; i++) {
        uint32_t index = four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
        if (!PutRleIndex(r, index))
            return false;
    }
    return true;
}

bool PutLiteral(BmpDecoder* bmp, RleRow* r, uint32_t count, bool four)
{
    if (int64_t(r->x) + count > bmp->width)
        return false;
    uint32_t bytes = four ? (count + 1) / 2 : count;
    uint8_t data[256];
    if (!ReadRaw(bmp, data, bytes + (bytes & 1)))  // literals keep 16-bit alignment
        return false;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t index = four ? (i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 0x0F) : data[i];
        if (!PutRleIndex(r, index))
            return false;
    }
    return true;
}

bool DecodeRle(BmpDecoder* bmp)
{
    ImageDecode* decode = bmp->decode;
    bool four = bmp->compression == CompressionRle4;
    int64_t rowBytes = int64_t(bmp->width) * 3;
    RleRow r = {bmp, static_cast<uint8_t*>(AllocateDecodeMemory(decode, rowBytes)), 0, 0, false};
    if (!r.rgb ||
        !StartPicture(decode, bmp->width, bmp->height, PixelLayout::Rgb, RowOrder::BottomUp)) {
        FreeDecodeMemory(decode, r.rgb, rowBytes);
        return false;
    }
    memset(r.rgb, 0, size_t(rowBytes));
    bool ok = true;
    bool endOfBitmap = false;
    // Every turn reads at least two bytes, so the loop ends with the file.
    while (ok && PictureGoesOn(bmp->decode) && !endOfBitmap && r.row < bmp->height) {
        uint8_t pair[2];
        if (!ReadRaw(bmp, pair, 2)) {
            ok = false;  // the file ends before the picture does
            break;
        }
        if (pair[0] > 0) {
            ok = PutRun(&r, pair[0], pair[1], four);
        } else if (pair[1] == 0) {
            EndRleRow(&r);
            r.x = 0;
        } else if (pair[1] == 1) {
            endOfBitmap = true;
        } else if (pair[1] == 2) {
            uint8_t delta[2];
            ok = ReadRaw(bmp, delta, 2) && r.x + delta[0] <= bmp->width;
            if (ok) {
                r.x += delta[0];
                for (int32_t i = 0; i < delta[1] && r.row < bmp->height; i++)
                    EndRleRow(&r);
            }
        } else {
            ok = PutLiteral(bmp, &r, pair[1], four);
        }
    }
    // After the end of the bitmap the rows left are black.
    while (ok && r.row < bmp->height)
        EndRleRow(&r);
    FreeDecodeMemory(decode, r.rgb, rowBytes);
    return ok && FinishPicture(decode);
}

}  // namespace

bool DecodeBmp(ImageDecode* decode)
{
    BmpDecoder bmp = {};
    bmp.decode = decode;
    bmp.reader = &decode->reader;
    if (!ReadFileHeader(&bmp) || !ReadInfoHeader(&bmp) || !ReadMasks(&bmp) || !ReadPalette(&bmp)) {
        NoteDecodeFailure(decode, "header", "damaged, or a kind of BMP it cannot read");
        return false;
    }
    bool rle = bmp.compression == CompressionRle4 || bmp.compression == CompressionRle8;
    bool decoded = rle ? DecodeRle(&bmp) : DecodeRows(&bmp);
    if (!decoded)
        NoteDecodeFailure(decode, "rows", "damaged");
    return decoded;
}
