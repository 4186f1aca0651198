// GIF through giflib, pulled through the reader. The picture is the first frame on the
// logical screen: images are laid on the screen at their offsets, clipped to it, the rest of
// the screen black, transparent pixels black. Images without a graphic control block join
// the frame until one that has a control block closes it, so a file of tiles shows every
// tile (a file of images without any control block shows them all laid on each other, as the
// last would).
//
// Memory: a first image that closes the frame streams from the file into the filter row by
// row. One that may yet be joined by others is first captured as it is stored (its
// compressed data, so what it costs is bounded by the file, not by its declared size), then
// streamed from memory when it stands alone. Interlaced images, and frames composed of
// several images, need the whole image (a byte a pixel) or a canvas of the screen.
//
// An image whose data ends early (its end code comes before its last pixel, or the file ends)
// shows the pixels it has; a damaged code stream, or a colour index the colour table does not
// hold, refuses the file.
#include "platform/decode/Decode.h"

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>

struct GifColours {
    uint8_t rgb[256][3];
    uint16_t packed[256];  // the colours cut to 5-6-5 bits, for rows that need no shrinking
    uint64_t lanes[256];   // red, green, blue in bits 0, 16 and 32, for rows that are shrunk
    bool valid[256];
    bool allValid;        // every index is valid: rows need no check
    uint8_t missingMark;  // rows are filled with it first, to see where an early end left off
};

struct GifState {
    GifFileType* gif;
    ImageDecode* decode;
    int32_t screenWidth;
    int32_t screenHeight;
    int32_t transparent;  // colour index shown as black, -1 for none
    bool closesFrame;     // a control block came before the current image
};

// Where an image lies on the screen.
struct Placement {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    bool interlaced;
};

static Placement PlacementOf(const GifImageDesc* image)
{
    return {image->Left, image->Top, image->Width, image->Height, image->Interlace};
}

enum class PixelsEnd { Complete, Early, Defect };

static int ReadGifBytes(GifFileType* gif, GifByteType* destination, int length)
{
    ChunkReader* reader = static_cast<ChunkReader*>(gif->UserData);
    return length > 0 ? static_cast<int>(ReadBytes(reader, destination, uint32_t(length))) : 0;
}

static bool ReadExtension(GifState* state)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(state->gif, &code, &block) == GIF_ERROR) {
        return false;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control = {};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
            state->transparent = control.TransparentColor;
            state->closesFrame = true;
        }
    }
    while (block) {
        if (DGifGetExtensionNext(state->gif, &block) == GIF_ERROR) {
            return false;
        }
    }
    return true;
}

enum class NextRecord { Image, Trailer, Damaged };

// Reads the extensions before the next image, up to its descriptor.
static NextRecord ReadUpToImage(GifState* state)
{
    state->transparent = NO_TRANSPARENT_COLOR;
    state->closesFrame = false;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(state->gif, &type) == GIF_ERROR) {
            return NextRecord::Damaged;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            return NextRecord::Image;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            return NextRecord::Trailer;
        }
        if (type != EXTENSION_RECORD_TYPE || !ReadExtension(state)) {
            return NextRecord::Damaged;
        }
    }
}

static int32_t TransparentIndexOf(const GifState* state)
{
    uint32_t override = state->decode->transparentOverride;
    if (override != 0xFFFFFFFFu) {
        return override <= 255 ? int32_t(override) : -1;
    }
    return state->transparent;
}

static bool LoadColours(const GifState* state, GifColours* colours)
{
    const ColorMapObject* map =
        state->gif->Image.ColorMap ? state->gif->Image.ColorMap : state->gif->SColorMap;
    memset(colours, 0, sizeof(*colours));
    if (!map || !map->Colors) {
        return false;
    }
    int count = map->ColorCount < 256 ? map->ColorCount : 256;
    for (int i = 0; i < count; i++) {
        colours->rgb[i][0] = map->Colors[i].Red;
        colours->rgb[i][1] = map->Colors[i].Green;
        colours->rgb[i][2] = map->Colors[i].Blue;
        colours->valid[i] = true;
    }
    int32_t transparent = TransparentIndexOf(state);
    if (transparent >= 0 && transparent <= 255) {
        colours->rgb[transparent][0] = colours->rgb[transparent][1] = 0;
        colours->rgb[transparent][2] = 0;
        colours->valid[transparent] = true;
    }
    colours->allValid = true;
    for (int i = 0; i < 256; i++) {
        colours->packed[i] = Pack565(colours->rgb[i][0], colours->rgb[i][1], colours->rgb[i][2]);
        colours->lanes[i] = uint64_t(colours->rgb[i][0]) | uint64_t(colours->rgb[i][1]) << 16 |
                            uint64_t(colours->rgb[i][2]) << 32;
        colours->allValid &= colours->valid[i];
    }
    // The mark is best an index that shows black, as a missing pixel does: then it does not
    // matter whether a pixel of that index at the end of a cut row was decoded or not. Else an
    // index the table lacks; with a full table and no black, index 0.
    colours->missingMark = 0;
    if (transparent >= 0 && transparent <= 255) {
        colours->missingMark = uint8_t(transparent);
    } else {
        int black = -1;
        for (int i = 0; i < count && black < 0; i++) {
            if ((colours->rgb[i][0] | colours->rgb[i][1] | colours->rgb[i][2]) == 0) {
                black = i;
            }
        }
        colours->missingMark = uint8_t(black >= 0 ? black : count < 256 ? count : 0);
    }
    return true;
}

// Decodes the next row of the current image. A row whose data ends early (the end code comes
// first, or the file does) keeps the pixels it has: the row is filled with the missing mark
// beforehand, and the mark's trailing run counts as missing. After the last row the library
// reads on to the end of the image's data; a file cut there still holds the whole image.
// How many of `count` pixels from screen column `left` lie on the screen.
static int32_t VisibleCount(const GifState* state, int32_t count, int32_t left)
{
    int64_t room = int64_t(state->screenWidth) - left;
    return room <= 0 ? 0 : room < count ? static_cast<int32_t>(room) : count;
}

static PixelsEnd ReadRow(GifFileType* source, const GifColours* colours, uint8_t* out,
                         int32_t count, bool lastRow, int32_t* got)
{
    memset(out, colours->missingMark, size_t(count));
    if (DGifGetLine(source, out, count) == GIF_OK) {
        *got = count;
        return PixelsEnd::Complete;
    }
    int error = source->Error;
    if (error != D_GIF_ERR_EOF_TOO_SOON && error != D_GIF_ERR_READ_FAILED) {
        *got = 0;
        return PixelsEnd::Defect;
    }
    int32_t decoded = count;
    while (decoded > 0 && out[decoded - 1] == colours->missingMark) {
        decoded--;
    }
    *got = decoded;
    return lastRow && decoded == count ? PixelsEnd::Complete : PixelsEnd::Early;
}

// False when an index of the row is one the colour table does not hold.
static bool IndicesValid(const GifColours* colours, const uint8_t* indices, int32_t count)
{
    if (colours->allValid) {
        return true;
    }
    bool valid = true;
    for (int32_t i = 0; i < count; i++) {
        valid &= colours->valid[indices[i]];
    }
    return valid;
}

// Paints `count` decoded indices of an image row starting at screen column `left` into a
// bitmap row of the screen's width, up to its edge, in 5-6-5 pixels; the rest of the row is
// black.
static void PaintPackedIndices(const GifState* state, const GifColours* colours,
                               const uint8_t* indices, int32_t count, int32_t left, uint16_t* out)
{
    int32_t from = left < state->screenWidth ? left : state->screenWidth;
    int32_t shown = VisibleCount(state, count, left);
    memset(out, 0, size_t(from) * 2);
    for (int32_t i = 0; i < shown; i++) {
        out[from + i] = colours->packed[indices[i]];
    }
    memset(out + from + shown, 0, size_t(state->screenWidth - from - shown) * 2);
}

static bool ImageIsEmpty(const GifImageDesc* image)
{
    return image->Width <= 0 || image->Height <= 0;
}

// Interlaced images store rows in four passes: every 8th row from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
static const int32_t passStart[4] = {0, 4, 2, 1};
static const int32_t passStep[4] = {8, 8, 4, 2};

static int32_t RowsInPass(int pass, int32_t height)
{
    return height > passStart[pass]
               ? (height - passStart[pass] + passStep[pass] - 1) / passStep[pass]
               : 0;
}

// Picture row of the image's k-th row in file order.
static int32_t PictureRowAt(int32_t k, int32_t height, bool interlaced)
{
    if (interlaced) {
        for (int pass = 0; pass < 4; pass++) {
            int32_t rows = RowsInPass(pass, height);
            if (k < rows) {
                return passStart[pass] + k * passStep[pass];
            }
            k -= rows;
        }
    }
    return k;
}

// Position in file order of picture row y.
static int32_t FileOrderOfRow(int32_t y, int32_t height, bool interlaced)
{
    if (!interlaced) {
        return y;
    }
    int pass = y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3;
    int32_t before = 0;
    for (int p = 0; p < pass; p++) {
        before += RowsInPass(p, height);
    }
    return before + (y - passStart[pass]) / passStep[pass];
}

// The frame is one image that is not interlaced: straight from the decoder to the filter.
static bool StreamImage(GifState* state, GifFileType* source, const Placement& image,
                        const GifColours* colours)
{
    ImageDecode* decode = state->decode;
    uint8_t* indices = static_cast<uint8_t*>(AllocateDecodeMemory(decode, image.width));
    bool ok = indices && StartPicture(decode, state->screenWidth, state->screenHeight,
                                      PixelLayout::Rgb, RowOrder::TopDown);
    bool ended = false;
    for (int32_t y = 0; ok && PictureGoesOn(decode) && y < state->screenHeight; y++) {
        int32_t k = y - image.top;
        if (ended || k < 0 || k >= image.height) {
            AddPictureRow(decode, nullptr);
            continue;
        }
        int32_t got = 0;
        PixelsEnd end = ReadRow(source, colours, indices, image.width, k == image.height - 1, &got);
        ok = end != PixelsEnd::Defect && IndicesValid(colours, indices, got);
        ended = end == PixelsEnd::Early;
        // Straight into the bitmap, or summed from the colour table where it is shrunk.
        uint16_t* bitmapRow = TakeBitmapRow(decode);
        if (bitmapRow) {
            PaintPackedIndices(state, colours, indices, got, image.left, bitmapRow);
        } else {
            AddIndexedPictureRow(decode, indices, image.left, VisibleCount(state, got, image.left),
                                 colours->lanes);
        }
    }
    FreeDecodeMemory(decode, indices, image.width);
    return ok && FinishPicture(decode);
}

// An image held as indices: the part of it on the screen, and how much of it was decoded.
struct HeldImage {
    uint8_t* indices;
    int64_t bytes;
    int32_t left;
    int32_t top;
    int32_t width;   // columns on the screen
    int32_t height;  // rows on the screen
    int32_t imageWidth;
    int32_t imageHeight;
    bool interlaced;
    int64_t pixelsDecoded;  // in file order
    int32_t transparent;    // the index left out when laid on a canvas, -1 for none
    GifColours colours;
};

static bool HoldImage(GifState* state, GifFileType* source, const Placement& place, HeldImage* held)
{
    const Placement* image = &place;
    held->left = image->left;
    held->top = image->top;
    held->imageWidth = image->width;
    held->imageHeight = image->height;
    held->interlaced = image->interlaced;
    held->width =
        image->left < state->screenWidth
            ? (image->width < state->screenWidth - image->left ? image->width
                                                               : state->screenWidth - image->left)
            : 0;
    held->height =
        image->top < state->screenHeight
            ? (image->height < state->screenHeight - image->top ? image->height
                                                                : state->screenHeight - image->top)
            : 0;
    held->bytes = int64_t(held->width) * held->height;
    held->indices = static_cast<uint8_t*>(AllocateDecodeMemory(state->decode, held->bytes));
    uint8_t* row = static_cast<uint8_t*>(AllocateDecodeMemory(state->decode, image->width));
    bool ok = held->indices && row;
    held->pixelsDecoded = 0;
    for (int32_t k = 0; ok && k < image->height; k++) {
        int32_t got = 0;
        PixelsEnd end =
            ReadRow(source, &held->colours, row, image->width, k == image->height - 1, &got);
        if (end == PixelsEnd::Defect) {
            ok = false;
            break;
        }
        for (int32_t i = 0; i < got; i++) {
            if (!held->colours.valid[row[i]]) {
                ok = false;
            }
        }
        held->pixelsDecoded += got;
        int32_t y = PictureRowAt(k, image->height, held->interlaced);
        if (y < held->height && held->width > 0) {
            memcpy(held->indices + int64_t(y) * held->width, row,
                   size_t(got < held->width ? got : held->width));
        }
        if (end == PixelsEnd::Early) {
            break;
        }
    }
    FreeDecodeMemory(state->decode, row, image->width);
    return ok;
}

// How many pixels of held row y (image coordinates) were decoded.
static int32_t DecodedInRow(const HeldImage* held, int32_t y)
{
    int64_t first =
        int64_t(FileOrderOfRow(y, held->imageHeight, held->interlaced)) * held->imageWidth;
    int64_t decoded = held->pixelsDecoded - first;
    if (decoded <= 0) {
        return 0;
    }
    return decoded < held->width ? static_cast<int32_t>(decoded) : held->width;
}

// Paints held row y (image coordinates) into an RGB row: only the pixels that were decoded.
static void PaintHeldRow(const HeldImage* held, int32_t y, uint8_t* rgb)
{
    int32_t count = DecodedInRow(held, y);
    const uint8_t* indices = held->indices + int64_t(y) * held->width;
    for (int32_t i = 0; i < count; i++) {
        memcpy(rgb + (held->left + i) * 3, held->colours.rgb[indices[i]], 3);
    }
}

static bool ShowHeldImage(GifState* state, const HeldImage* held)
{
    ImageDecode* decode = state->decode;
    int64_t rgbBytes = int64_t(state->screenWidth) * 3;
    uint8_t* rgbRow = static_cast<uint8_t*>(AllocateDecodeMemory(decode, rgbBytes));
    bool ok = rgbRow && StartPicture(decode, state->screenWidth, state->screenHeight,
                                     PixelLayout::Rgb, RowOrder::TopDown);
    for (int32_t y = 0; ok && PictureGoesOn(decode) && y < state->screenHeight; y++) {
        int32_t row = y - held->top;
        if (row < 0 || row >= held->height) {
            AddPictureRow(decode, nullptr);
            continue;
        }
        memset(rgbRow, 0, size_t(rgbBytes));
        PaintHeldRow(held, row, rgbRow);
        AddPictureRow(decode, rgbRow);
    }
    FreeDecodeMemory(decode, rgbRow, rgbBytes);
    return ok && FinishPicture(decode);
}

// Lays a held image on the canvas; its transparent pixels leave what is below.
static void PaintOnCanvas(const GifState* state, const HeldImage* held, uint8_t* canvas)
{
    for (int32_t y = 0; y < held->height; y++) {
        int32_t count = DecodedInRow(held, y);
        const uint8_t* indices = held->indices + int64_t(y) * held->width;
        uint8_t* out = canvas + (int64_t(held->top + y) * state->screenWidth + held->left) * 3;
        for (int32_t i = 0; i < count; i++) {
            if (indices[i] != held->transparent) {
                memcpy(out + i * 3, held->colours.rgb[indices[i]], 3);
            }
        }
    }
}

// Further images join the first on a canvas until one closes the frame or the file ends.
static bool ComposeFrame(GifState* state, HeldImage* first)
{
    ImageDecode* decode = state->decode;
    int64_t canvasBytes = int64_t(state->screenWidth) * state->screenHeight * 3;
    uint8_t* canvas = static_cast<uint8_t*>(AllocateZeroedDecodeMemory(decode, canvasBytes));
    if (!canvas) {
        return false;
    }
    PaintOnCanvas(state, first, canvas);
    FreeDecodeMemory(decode, first->indices, first->bytes);
    first->indices = nullptr;

    bool more = true;
    while (more) {
        if (DGifGetImageDesc(state->gif) == GIF_ERROR) {
            break;
        }
        HeldImage next = {};
        bool closes = state->closesFrame;
        next.transparent = TransparentIndexOf(state);
        if (!ImageIsEmpty(&state->gif->Image) && LoadColours(state, &next.colours) &&
            HoldImage(state, state->gif, PlacementOf(&state->gif->Image), &next)) {
            PaintOnCanvas(state, &next, canvas);
        } else {
            closes = true;
        }
        FreeDecodeMemory(decode, next.indices, next.bytes);
        more = !closes && ReadUpToImage(state) == NextRecord::Image;
    }

    bool ok = StartPicture(decode, state->screenWidth, state->screenHeight, PixelLayout::Rgb,
                           RowOrder::TopDown);
    for (int32_t y = 0; ok && PictureGoesOn(decode) && y < state->screenHeight; y++) {
        AddPictureRow(decode, canvas + int64_t(y) * state->screenWidth * 3);
    }
    FreeDecodeMemory(decode, canvas, canvasBytes);
    return ok && FinishPicture(decode);
}

static bool ShowBlackScreen(GifState* state)
{
    ImageDecode* decode = state->decode;
    if (!StartPicture(decode, state->screenWidth, state->screenHeight, PixelLayout::Rgb,
                      RowOrder::TopDown)) {
        return false;
    }
    for (int32_t y = 0; y < state->screenHeight; y++) {
        AddPictureRow(decode, nullptr);
    }
    return FinishPicture(decode);
}

// An image's data as stored, wrapped as a GIF file of its own that giflib can read again
// from memory.
struct CapturedImage {
    uint8_t* bytes;
    int64_t size;
    int64_t capacity;
    int64_t offset;  // where giflib reads next
    bool complete;   // the data ended with its terminator
};

static bool AppendCaptured(ImageDecode* decode, CapturedImage* captured, const void* bytes,
                           int64_t count)
{
    if (captured->size + count > captured->capacity) {
        int64_t capacity = captured->capacity * 2 > captured->size + count
                               ? captured->capacity * 2
                               : captured->size + count + 4096;
        if (!ReserveDecodeMemory(decode, capacity - captured->capacity)) {
            return false;
        }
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

static void FreeCaptured(ImageDecode* decode, CapturedImage* captured)
{
    free(captured->bytes);
    ReleaseDecodeMemory(decode, captured->capacity);
    captured->bytes = nullptr;
    captured->capacity = 0;
}

enum class BlockCopy { Ended, FileCut, OutOfMemory };

// Copies data blocks straight from the reader, as many whole ones at a time as its buffer
// holds (a block is a length byte and that many bytes), up to the zero-length block that ends
// them, which is read but not copied. The work buffer (at least 1 KiB) is longer than any
// block, so a block that is not whole in it is one the file ends inside.
static BlockCopy CopyDataBlocks(ImageDecode* decode, CapturedImage* captured)
{
    ChunkReader* reader = &decode->reader;
    for (;;) {
        const uint8_t* bytes = nullptr;
        uint32_t available = PeekBytes(reader, &bytes, reader->capacity);
        uint32_t span = 0;
        while (span < available && bytes[span] != 0 && span + 1 + bytes[span] <= available) {
            span += 1 + uint32_t(bytes[span]);
        }
        if (span > 0 && !AppendCaptured(decode, captured, bytes, span)) {
            return BlockCopy::OutOfMemory;
        }
        bool ends = span < available && bytes[span] == 0;
        SkipBytes(reader, span + (ends ? 1 : 0));
        if (ends) {
            return BlockCopy::Ended;
        }
        if (span == 0) {
            return BlockCopy::FileCut;
        }
    }
}

// Copies the current image's data blocks, behind a header that places the image alone at
// (0, 0) of a screen its own size. A file cut inside the data keeps what was read. giflib
// reads the first block (it tells the code size);
// the rest are copied from the reader in bulk.
static bool CaptureImage(GifState* state, const Placement& image, CapturedImage* captured)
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
        !AppendCaptured(decode, captured, &size, 1)) {
        return false;
    }
    while (captured->complete && block) {
        if (!AppendCaptured(decode, captured, block, int64_t(block[0]) + 1)) {
            return false;
        }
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

static int ReadCaptured(GifFileType* gif, GifByteType* destination, int length)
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

// The captured image, opened and read up to its first pixel.
static GifFileType* OpenCaptured(CapturedImage* captured)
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

static bool ShowFromSource(GifState* state, GifFileType* source, const Placement& place,
                           const GifColours* colours, int32_t transparent)
{
    if (!place.interlaced) {
        return StreamImage(state, source, place, colours);
    }
    HeldImage held = {};
    held.colours = *colours;
    held.transparent = transparent;
    bool ok = HoldImage(state, source, place, &held) && ShowHeldImage(state, &held);
    FreeDecodeMemory(state->decode, held.indices, held.bytes);
    return ok;
}

static bool DecodeFirstFrame(GifState* state)
{
    NextRecord next = ReadUpToImage(state);
    if (next == NextRecord::Trailer) {
        return ShowBlackScreen(state);  // a screen without images: the background alone
    }
    if (next == NextRecord::Damaged) {
        return false;
    }
    if (DGifGetImageDesc(state->gif) == GIF_ERROR) {
        // An image of no pixels may have no data at all; the screen is then all there is.
        return ImageIsEmpty(&state->gif->Image) && ShowBlackScreen(state);
    }
    if (ImageIsEmpty(&state->gif->Image)) {
        return ShowBlackScreen(state);
    }
    GifColours colours;
    if (!LoadColours(state, &colours)) {
        return false;
    }
    Placement place = PlacementOf(&state->gif->Image);
    int32_t transparent = TransparentIndexOf(state);
    if (state->closesFrame) {
        return ShowFromSource(state, state->gif, place, &colours, transparent);
    }

    // Other images may join this one: keep its data and look at what follows.
    CapturedImage captured = {};
    bool ok = CaptureImage(state, place, &captured);
    bool joined = ok && captured.complete && ReadUpToImage(state) == NextRecord::Image;
    GifFileType* source = ok ? OpenCaptured(&captured) : nullptr;
    ok = source != nullptr;
    if (ok && joined) {
        HeldImage held = {};
        held.colours = colours;
        held.transparent = transparent;
        ok = HoldImage(state, source, place, &held) && ComposeFrame(state, &held);
        FreeDecodeMemory(state->decode, held.indices, held.bytes);
    } else if (ok) {
        ok = ShowFromSource(state, source, place, &colours, transparent);
    }
    int error = 0;
    if (source) {
        DGifCloseFile(source, &error);
    }
    FreeCaptured(state->decode, &captured);
    return ok;
}

bool DecodeGif(ImageDecode* decode)
{
    int error = 0;
    GifFileType* gif = DGifOpen(&decode->reader, ReadGifBytes, &error);
    if (!gif) {
        NoteDecodeFailure(decode, "header", GifErrorString(error));
        return false;
    }
    GifState state = {};
    state.gif = gif;
    state.decode = decode;
    state.screenWidth = gif->SWidth;
    state.screenHeight = gif->SHeight;
    bool allowed = PictureSizeAllowed(state.screenWidth, state.screenHeight);
    if (!allowed)
        NoteDecodeFailure(decode, "size", "refused: a picture of more than 16384 x 16384 pixels");
    bool decoded = allowed && DecodeFirstFrame(&state);
    if (!decoded)
        NoteDecodeFailure(decode, "image",
                          gif->Error != 0 ? GifErrorString(gif->Error) : "damaged");
    DGifCloseFile(gif, &error);
    return decoded;
}
