// GIF images held whole as indices (interlaced ones, and those a frame is composed of): shown
// alone, or laid on a canvas of the screen one over another.
#include "platform/decode/GifDecode.h"

#include <cstring>

// Decodes an image one row at a time into a buffer of colour indices cut to the screen, then
// paints RGB rows from it. HoldImage fills the buffer and counts the pixels decoded; DecodedInRow
// turns that count back into a length for each row, so both painters leave pixels past an early
// end untouched. The colours in `held` must be loaded before HoldImage, which checks indices
// against them. The indices stay allocated for the caller to free, after a failure too.
bool HoldImage(GifState* state, GifFileType* source, const Placement& place, HeldImage* held)
{
    const Placement* image = &place;
    held->left = image->left;
    held->top = image->top;
    held->imageWidth = image->width;
    held->imageHeight = image->height;
    held->interlaced = image->interlaced;
    // Columns left after clipping: on a screen 100 wide, an image 30 wide at left 90 keeps 10, and
    // one at left 100 keeps none.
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
    // Rows below the screen are decoded as well: the data is one continuous stream, and in an
    // interlaced image later rows may lie higher up.
    for (int32_t k = 0; ok && k < image->height; k++) {
        int32_t got = 0;
        PixelsEnd end =
            ReadRow(source, &held->colours, row, image->width, k == image->height - 1, &got);
        if (end == PixelsEnd::Defect) {
            ok = false;
            break;
        }
        // Columns off the screen are checked too, so a bad index there also refuses the image.
        for (int32_t i = 0; i < got; i++) {
            if (!held->colours.valid[row[i]])
                ok = false;
        }
        // Counts clipped pixels as well, since DecodedInRow measures in full image widths.
        held->pixelsDecoded += got;
        int32_t y = PictureRowAt(k, image->height, held->interlaced);
        if (y < held->height && held->width > 0) {
            // After a short row the rest of the held row is left unwritten; DecodedInRow keeps the
            // painters from reading it.
            memcpy(held->indices + int64_t(y) * held->width, row,
                   size_t(got < held->width ? got : held->width));
        }
        if (end == PixelsEnd::Early)
            break;
    }
    FreeDecodeMemory(state->decode, row, image->width);
    return ok;
}

namespace {

// How many pixels of held row y (image coordinates) were decoded.
int32_t DecodedInRow(const HeldImage* held, int32_t y)
{
    // With an image 10 wide, not interlaced and 25 pixels decoded, row 2 starts at 20 and has 5
    // pixels, while row 3 starts at 30 and has none.
    int64_t first =
        int64_t(FileOrderOfRow(y, held->imageHeight, held->interlaced)) * held->imageWidth;
    int64_t decoded = held->pixelsDecoded - first;
    if (decoded <= 0)
        return 0;
    return decoded < held->width ? static_cast<int32_t>(decoded) : held->width;
}

// Paints held row y (image coordinates) into an RGB row: only the pixels that were decoded.
void PaintHeldRow(const HeldImage* held, int32_t y, uint8_t* rgb)
{
    int32_t count = DecodedInRow(held, y);
    const uint8_t* indices = held->indices + int64_t(y) * held->width;
    for (int32_t i = 0; i < count; i++)
        memcpy(rgb + (held->left + i) * 3, held->colours.rgb[indices[i]], 3);
}

// Lays a held image on the canvas; its transparent pixels leave what is below.
void PaintOnCanvas(const GifState* state, const HeldImage* held, uint8_t* canvas)
{
    for (int32_t y = 0; y < held->height; y++) {
        int32_t count = DecodedInRow(held, y);
        const uint8_t* indices = held->indices + int64_t(y) * held->width;
        uint8_t* out = canvas + (int64_t(held->top + y) * state->screenWidth + held->left) * 3;
        for (int32_t i = 0; i < count; i++) {
            // A transparent value of -1 equals no index, so every decoded pixel is then painted.
            if (indices[i] != held->transparent)
                memcpy(out + i * 3, held->colours.rgb[indices[i]], 3);
        }
    }
}

}  // namespace

bool ShowHeldImage(GifState* state, const HeldImage* held)
{
    ImageDecode* decode = state->decode;
    int64_t rgbBytes = int64_t(state->screenWidth) * 3;
    uint8_t* rgbRow = static_cast<uint8_t*>(AllocateDecodeMemory(decode, rgbBytes));
    bool ok = rgbRow && StartPicture(decode, state->screenWidth, state->screenHeight,
                                     PixelLayout::Rgb, RowOrder::TopDown);
    for (int32_t y = 0; ok && PictureGoesOn(decode) && y < state->screenHeight; y++) {
        // Negative above the image, which starts at screen row held->top.
        int32_t row = y - held->top;
        if (row < 0 || row >= held->height) {
            AddPictureRow(decode, nullptr);
            continue;
        }
        // The buffer is reused for each row and only decoded pixels are painted, so without this
        // the previous row would show through.
        memset(rgbRow, 0, size_t(rgbBytes));
        // Transparent pixels need no test here, as LoadColours has made their colour black.
        PaintHeldRow(held, row, rgbRow);
        AddPictureRow(decode, rgbRow);
    }
    FreeDecodeMemory(decode, rgbRow, rgbBytes);
    return ok && FinishPicture(decode);
}

// Further images join the first on a canvas until one closes the frame or the file ends.
bool ComposeFrame(GifState* state, HeldImage* first)
{
    ImageDecode* decode = state->decode;
    int64_t canvasBytes = int64_t(state->screenWidth) * state->screenHeight * 3;
    // Zeroed, so whatever no image covers stays black.
    uint8_t* canvas = static_cast<uint8_t*>(AllocateZeroedDecodeMemory(decode, canvasBytes));
    if (!canvas)
        return false;
    PaintOnCanvas(state, first, canvas);
    FreeDecodeMemory(decode, first->indices, first->bytes);
    first->indices = nullptr;

    bool more = true;
    while (more) {
        // The caller has already read up to an image record, so its descriptor comes next. A
        // failure here still shows what the canvas holds.
        if (DGifGetImageDesc(state->gif) == GIF_ERROR)
            break;
        HeldImage next = {};
        // Both values belong to the image about to be decoded and must be taken before
        // ReadUpToImage resets them.
        bool closes = state->closesFrame;
        next.transparent = TransparentIndexOf(state);
        if (!ImageIsEmpty(&state->gif->Image) && LoadColours(state, &next.colours) &&
            HoldImage(state, state->gif, PlacementOf(&state->gif->Image), &next))
            PaintOnCanvas(state, &next, canvas);
        else
            closes = true;
        // An image that could not be held is left off the canvas and ends the frame, without
        // refusing the picture.
        FreeDecodeMemory(decode, next.indices, next.bytes);
        // An image with a control block is itself painted before it closes the frame; nothing
        // after it is read.
        more = !closes && ReadUpToImage(state) == NextRecord::Image;
    }

    bool ok = StartPicture(decode, state->screenWidth, state->screenHeight, PixelLayout::Rgb,
                           RowOrder::TopDown);
    for (int32_t y = 0; ok && PictureGoesOn(decode) && y < state->screenHeight; y++)
        AddPictureRow(decode, canvas + int64_t(y) * state->screenWidth * 3);
    FreeDecodeMemory(decode, canvas, canvasBytes);
    return ok && FinishPicture(decode);
}
