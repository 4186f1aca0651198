// GIF images streamed row by row: a row decoded, checked against the colour table and
// painted at its place on the screen, and the order of an interlaced image's rows.
#include "platform/decode/GifDecode.h"

#include <cstring>

namespace {

// How many of `count` pixels from screen column `left` lie on the screen.
int32_t VisibleCount(const GifState* state, int32_t count, int32_t left)
{
    int64_t room = int64_t(state->screenWidth) - left;
    return room <= 0 ? 0 : room < count ? static_cast<int32_t>(room) : count;
}

// False when an index of the row is one the colour table does not hold.
bool IndicesValid(const GifColours* colours, const uint8_t* indices, int32_t count)
{
    if (colours->allValid)
        return true;
    bool valid = true;
    for (int32_t i = 0; i < count; i++)
        valid &= colours->valid[indices[i]];
    return valid;
}

// Paints `count` decoded indices of an image row starting at screen column `left` into a
// bitmap row of the screen's width, up to its edge, in 5-6-5 pixels; the rest of the row is
// black.
void PaintPackedIndices(const GifState* state, const GifColours* colours, const uint8_t* indices,
                        int32_t count, int32_t left, uint16_t* out)
{
    int32_t from = left < state->screenWidth ? left : state->screenWidth;
    int32_t shown = VisibleCount(state, count, left);
    memset(out, 0, size_t(from) * 2);
    for (int32_t i = 0; i < shown; i++)
        out[from + i] = colours->packed[indices[i]];
    memset(out + from + shown, 0, size_t(state->screenWidth - from - shown) * 2);
}

// Interlaced images store rows in four passes: every 8th row from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
const int32_t passStart[4] = {0, 4, 2, 1};
const int32_t passStep[4] = {8, 8, 4, 2};

int32_t RowsInPass(int pass, int32_t height)
{
    return height > passStart[pass]
               ? (height - passStart[pass] + passStep[pass] - 1) / passStep[pass]
               : 0;
}

}  // namespace

PixelsEnd ReadRow(GifFileType* source, const GifColours* colours, uint8_t* out, int32_t count,
                  bool lastRow, int32_t* got)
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
    while (decoded > 0 && out[decoded - 1] == colours->missingMark)
        decoded--;
    *got = decoded;
    return lastRow && decoded == count ? PixelsEnd::Complete : PixelsEnd::Early;
}

// Picture row of the image's k-th row in file order.
int32_t PictureRowAt(int32_t k, int32_t height, bool interlaced)
{
    if (interlaced) {
        for (int pass = 0; pass < 4; pass++) {
            int32_t rows = RowsInPass(pass, height);
            if (k < rows)
                return passStart[pass] + k * passStep[pass];
            k -= rows;
        }
    }
    return k;
}

// Position in file order of picture row y.
int32_t FileOrderOfRow(int32_t y, int32_t height, bool interlaced)
{
    if (!interlaced)
        return y;
    int pass = y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3;
    int32_t before = 0;
    for (int p = 0; p < pass; p++)
        before += RowsInPass(p, height);
    return before + (y - passStart[pass]) / passStep[pass];
}

// The frame is one image that is not interlaced: straight from the decoder to the filter.
bool StreamImage(GifState* state, GifFileType* source, const Placement& image,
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
