// A GIF image's data captured as stored, behind a header of its own, so giflib can read it
// again from memory once it is known whether other images join it.
#include "platform/decode/GifDecode.h"

#include <cstdlib>
#include <cstring>

namespace {

bool AppendCaptured(ImageDecode* decode, CapturedImage* captured, const void* bytes, int64_t count)
{
    if (captured->size + count > captured->capacity) {
        int64_t capacity = captured->capacity * 2 > captured->size + count
                               ? captured->capacity * 2
                               : captured->size + count + 4096;
        if (!ReserveDecodeMemory(decode, capacity - captured->capacity))
            return false;
        uint8_t* grown = static_cast<uint8_t*>(realloc(captured->bytes, size_t(capacity)));
        if (!grown) {
            ReleaseDecodeMemory(decode, capacity - captured->capacity);
            return false;
        }
        captured->bytes = grown;
        captured->capacity = capacity;
    }
    memcpy(captured->bytes + captured->size, bytes, size_t(count));
    captured->size += count;
    return true;
}

enum class BlockCopy { Ended, FileCut, OutOfMemory };

// Copies data blocks straight from the reader, as many whole ones at a time as its buffer
// holds (a block is a length byte and that many bytes), up to the zero-length block that ends
// them, which is read but not copied. The work buffer (at least 1 KiB) is longer than any
// block, so a block that is not whole in it is one the file ends inside.
BlockCopy CopyDataBlocks(ImageDecode* decode, CapturedImage* captured)
{
    ChunkReader* reader = &decode->reader;
    for (;;) {
        const uint8_t* bytes = nullptr;
        uint32_t available = PeekBytes(reader, &bytes, reader->capacity);
        uint32_t span = 0;
        while (span < available && bytes[span] != 0 && span + 1 + bytes[span] <= available)
            span += 1 + uint32_t(bytes[span]);
        if (span > 0 && !AppendCaptured(decode, captured, bytes, span))
            return BlockCopy::OutOfMemory;
        bool ends = span < available && bytes[span] == 0;
        SkipBytes(reader, span + (ends ? 1 : 0));
        if (ends)
            return BlockCopy::Ended;
        if (span == 0)
            return BlockCopy::FileCut;
    }
}

int ReadCaptured(GifFileType* gif, GifByteType* destination, int length)
{
    CapturedImage* captured = static_cast<CapturedImage*>(gif->UserData);
    int64_t left = captured->size - captured->offset;
    int count = length < left ? length : static_cast<int>(left);
    if (count > 0) {
        memcpy(destination, captured->bytes + captured->offset, size_t(count));
        captured->offset += count;
    }
    return count;
}

}  // namespace

void FreeCaptured(ImageDecode* decode, CapturedImage* captured)
{
    free(captured->bytes);
    ReleaseDecodeMemory(decode, captured->capacity);
    captured->bytes = nullptr;
    captured->capacity = 0;
}

// Copies the current image's data blocks, behind a header that places the image alone at
// (0, 0) of a screen its own size. A file cut inside the data keeps what was read. giflib
// reads the first block (it tells the code size);
// the rest are copied from the reader in bulk.
bool CaptureImage(GifState* state, const Placement& image, CapturedImage* captured)
{
    ImageDecode* decode = state->decode;
    uint8_t header[23] = {'G', 'I', 'F', '8', '9', 'a'};
    header[6] = uint8_t(image.width);
    header[7] = uint8_t(image.width >> 8);
    header[8] = uint8_t(image.height);
    header[9] = uint8_t(image.height >> 8);
    header[13] = ',';
    header[18] = header[6];
    header[19] = header[7];
    header[20] = header[8];
    header[21] = header[9];
    header[22] = image.interlaced ? 0x40 : 0;
    int codeSize = 0;
    GifByteType* block = nullptr;
    captured->complete = DGifGetCode(state->gif, &codeSize, &block) == GIF_OK;
    uint8_t size = uint8_t(codeSize);
    if (!AppendCaptured(decode, captured, header, sizeof header) ||
        !AppendCaptured(decode, captured, &size, 1))
        return false;
    while (captured->complete && block) {
        if (!AppendCaptured(decode, captured, block, int64_t(block[0]) + 1))
            return false;
        switch (CopyDataBlocks(decode, captured)) {
        case BlockCopy::Ended:
            block = nullptr;
            break;
        case BlockCopy::FileCut:
            captured->complete = false;
            break;
        case BlockCopy::OutOfMemory:
            return false;
        }
    }
    // A cut stays a cut: giflib takes an end block before the image's end code for damage,
    // but the end of the data for an image that ends early.
    static const uint8_t end[2] = {0, ';'};
    return !captured->complete || AppendCaptured(decode, captured, end, sizeof end);
}

// The captured image, opened and read up to its first pixel.
GifFileType* OpenCaptured(CapturedImage* captured)
{
    int error = 0;
    captured->offset = 0;
    GifFileType* gif = DGifOpen(captured, ReadCaptured, &error);
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (gif && (DGifGetRecordType(gif, &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE ||
                DGifGetImageDesc(gif) == GIF_ERROR)) {
        DGifCloseFile(gif, &error);
        gif = nullptr;
    }
    return gif;
}
