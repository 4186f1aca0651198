// The 16-bit display bitmap: sampling in sixteenths, four-sample averages, the quarter turn
// and the dither noise of the three models whose screens need it.
#include "imaging/Pixels16.h"

#include <cstring>

void FillDitherTable(DitherTable* table)
{
    for (int i = 0; i < DitherTableSize; i++)
        table->values[i] = static_cast<uint8_t>(static_cast<uint32_t>(NextRandom()) % 8);
}

bool DitherEnabled()
{
    static const WideChar* const ditherModels[] = {
        u"Compaq iPAQ H36",
        u"Compaq iPAQ H37",
        u"Compaq iPAQ H38",
    };
    WideChar oem[256] = {};
    if (!GetSystemParameter(ParameterOemInfo, 100, oem, 0))
        return false;
    oem[255] = 0;
    for (const WideChar* model : ditherModels) {
        if (CompareWideN(oem, model, 15) == 0)
            return true;
    }
    return false;
}

namespace {

// One output pixel from the samples at p: the single sample, or the average of the four at
// p, p + dx, p + dy and p + dx + dy; then the noise and the cut to 5-6-5 bits.
template <bool Average, bool Dither>
inline Pixel565 MakePixel(const uint8_t* p, size_t dx, size_t dy, const uint8_t* noise)
{
    uint32_t r, g, b;
    if (Average) {
        const uint8_t* q = p + dy;
        r = (p[0] + p[dx] + q[0] + q[dx]) >> 2;
        g = (p[1] + p[dx + 1] + q[1] + q[dx + 1]) >> 2;
        b = (p[2] + p[dx + 2] + q[2] + q[dx + 2]) >> 2;
    } else {
        r = p[0];
        g = p[1];
        b = p[2];
    }
    if (Dither) {
        r += noise[0];
        g += noise[1];
        b += noise[2];
        r = r > 255 ? 255 : r;
        g = g > 255 ? 255 : g;
        b = b > 255 ? 255 : b;
    }
    return PackRgb565(r, g, b);
}

inline uint16_t* MemoryRow(const DisplayConversion& c, int32_t y)
{
    return c.pixels + static_cast<size_t>(c.choice.outHeight - 1 - y) * c.rowPixels;
}

// Unturned: output rows y0 to y1 - 1, each left to right. The noise index wraps at `wrap`.
template <bool Average, bool Dither>
void ConvertUnturnedRows(const DisplayConversion& c, int32_t y0, int32_t y1, int32_t wrap)
{
    const int32_t step = c.choice.sampleStep;
    const int32_t outWidth = c.choice.outWidth;
    const size_t dx = c.dx;
    const size_t dy = c.dy;
    const uint8_t* const noise = c.noise;
    for (int32_t y = y0; y < y1; y++) {
        const uint8_t* sourceRow = c.rgb + static_cast<size_t>((y * step) >> 4) * c.sourceRowBytes;
        uint16_t* out = MemoryRow(c, y);
        int32_t i = Dither ? c.rowStarts[y] : 0;
        int32_t position = 0;   // x * step, in sixteenths
        for (int32_t x = 0; x < outWidth; x++) {
            const uint8_t* p = sourceRow + static_cast<size_t>(position >> 4) * 3;
            out[x] = MakePixel<Average, Dither>(p, dx, dy, noise + i);
            position += step;
            if (Dither) {
                i += 3;
                if (i >= wrap)
                    i -= wrap;
            }
        }
    }
}

// Turned a quarter turn anticlockwise: output row y reads decoded column
// (outHeight - 1 - y) * step / 16 and output column x decoded row x * step / 16. Walking the
// output row by row would walk the decoded picture by columns, so the output is made in bands
// of a few columns, each as soon as the decoded rows it reads are there: a band reads those
// few rows from end to end while they are still in the cache, and writes a short run of every
// output row. A pixel's noise depends only on its row's start index and its column, so the
// order does not change the result.
constexpr int32_t BandColumns = 8;
constexpr int32_t TurnedWrap = 128;

template <bool Average, bool Dither>
void ConvertTurnedColumns(const DisplayConversion& c, int32_t x0, int32_t x1)
{
    const int32_t step = c.choice.sampleStep;
    const int32_t outHeight = c.choice.outHeight;
    const size_t dx = c.dx;
    const size_t dy = c.dy;
    const uint8_t* const noise = c.noise;
    const uint8_t* rows[BandColumns];
    for (int32_t band = x0; band < x1; band += BandColumns) {
        int32_t count = x1 - band < BandColumns ? x1 - band : BandColumns;
        for (int32_t k = 0; k < count; k++)
            rows[k] = c.rgb + static_cast<size_t>(((band + k) * step) >> 4) * c.sourceRowBytes;
        int32_t bandNoise = (3 * band) % TurnedWrap;
        // From the bottom output row up: the decoded columns and the memory rows both ascend.
        for (int32_t y = outHeight - 1; y >= 0; y--) {
            size_t column = static_cast<size_t>(((outHeight - 1 - y) * step) >> 4) * 3;
            uint16_t* out = MemoryRow(c, y) + band;
            int32_t i = 0;
            if (Dither) {
                i = c.rowStarts[y] + bandNoise;
                if (i >= TurnedWrap)
                    i -= TurnedWrap;
            }
            for (int32_t k = 0; k < count; k++) {
                out[k] = MakePixel<Average, Dither>(rows[k] + column, dx, dy, noise + i);
                if (Dither) {
                    i += 3;
                    if (i >= TurnedWrap)
                        i -= TurnedWrap;
                }
            }
        }
    }
}

void ConvertRows(const DisplayConversion& c, int32_t y0, int32_t y1)
{
    if (c.thumbnail) {
        ConvertUnturnedRows<false, false>(c, y0, y1, TurnedWrap);
        return;
    }
    // Unturned at step 16 the noise index wraps at 127.
    int32_t wrap = c.choice.sampleStep == 16 ? 127 : 128;
    bool average = c.reach > 0;
    if (average && c.dither)
        ConvertUnturnedRows<true, true>(c, y0, y1, wrap);
    else if (average)
        ConvertUnturnedRows<true, false>(c, y0, y1, wrap);
    else if (c.dither)
        ConvertUnturnedRows<false, true>(c, y0, y1, wrap);
    else
        ConvertUnturnedRows<false, false>(c, y0, y1, wrap);
}

void ConvertColumns(const DisplayConversion& c, int32_t x0, int32_t x1)
{
    bool average = c.reach > 0;
    if (average && c.dither)
        ConvertTurnedColumns<true, true>(c, x0, x1);
    else if (average)
        ConvertTurnedColumns<true, false>(c, x0, x1);
    else if (c.dither)
        ConvertTurnedColumns<false, true>(c, x0, x1);
    else
        ConvertTurnedColumns<false, false>(c, x0, x1);
}

void StartConversion(DisplayConversion* c, const uint8_t* rgbBuffer, int sourceWidth,
                     const ScaleChoice& choice, bool thumbnail, bool dither,
                     const DitherTable& ditherTable, const uint8_t* rowStarts, uint16_t* pixels,
                     int32_t rowPixels)
{
    c->rgb = rgbBuffer;
    c->sourceRowBytes = static_cast<size_t>(sourceWidth) * 3;
    c->choice = choice;
    c->thumbnail = thumbnail;
    c->dither = dither && !thumbnail;
    c->noise = ditherTable.values;
    c->rowStarts = rowStarts;
    c->pixels = pixels;
    c->rowPixels = rowPixels;
    c->done = 0;
    // Thumbnails take the nearest sample. Steps 17 to 31 give a neighbour distance of 0: the
    // four samples coincide and their average is the sample itself.
    int32_t half = thumbnail ? 0 : choice.sampleStep / 16 / 2;
    c->reach = half;
    c->dx = static_cast<size_t>(half) * 3;
    c->dy = static_cast<size_t>(half) * c->sourceRowBytes;
}

}  // namespace

void ContinueDisplayBitmap(DisplayConversion* c, int32_t decodedRows)
{
    const int32_t step = c->choice.sampleStep;
    if (c->pixels == nullptr || step < 16)
        return;
    // The last decoded row a pixel of output row (or turned column) n reads.
    auto lastRowOf = [&](int32_t n) { return ((n * step) >> 4) + c->reach; };
    if (!c->choice.rotated || c->thumbnail) {
        int32_t y1 = c->done;
        while (y1 < c->choice.outHeight && lastRowOf(y1) < decodedRows)
            y1++;
        if (y1 > c->done)
            ConvertRows(*c, c->done, y1);
        c->done = y1;
    } else {
        int32_t x1 = c->done;
        while (x1 < c->choice.outWidth) {
            int32_t next = x1 + BandColumns < c->choice.outWidth ? x1 + BandColumns : c->choice.outWidth;
            if (lastRowOf(next - 1) >= decodedRows)
                break;
            x1 = next;
        }
        if (x1 > c->done)
            ConvertColumns(*c, c->done, x1);
        c->done = x1;
    }
}

void ConvertPicture(const uint8_t* rgbBuffer, int sourceWidth, const ScaleChoice& choice,
                    bool thumbnail, bool dither, const DitherTable& ditherTable,
                    const uint8_t* rowStarts, uint16_t* pixels, int32_t rowPixels)
{
    DisplayConversion c;
    StartConversion(&c, rgbBuffer, sourceWidth, choice, thumbnail, dither, ditherTable,
                    rowStarts, pixels, rowPixels);
    ContinueDisplayBitmap(&c, INT32_MAX);
}

BitmapHandle BeginDisplayBitmap(const uint8_t* rgbBuffer, int sourceWidth,
                                const ScaleChoice& choice, bool thumbnail,
                                const DitherTable& ditherTable, DisplayConversion* conversion,
                                uint16_t** pixels, int32_t* rowPixels)
{
    memset(conversion, 0, sizeof *conversion);
    *pixels = nullptr;
    *rowPixels = 0;
    int32_t width = choice.outWidth;
    int32_t height = choice.outHeight;
    if (width < 1 || height < 1 || rgbBuffer == nullptr || choice.sampleStep < 16)
        return NoHandle;
    int32_t stride = RoundUpToEven(width);
    uint64_t imageBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) * 2;
    if (imageBytes > UINT32_MAX)
        return NoHandle;

    BitmapHeader16 header;
    header.headerSize = 40;
    header.width = width;
    header.height = height;
    header.planes = 1;
    header.bitsPerPixel = 16;
    header.compression = 3;
    header.imageSize = static_cast<uint32_t>(imageBytes);
    header.xPixelsPerMetre = 3780;
    header.yPixelsPerMetre = 3780;
    header.coloursUsed = 3;
    header.coloursImportant = 0;
    header.masks[0] = 0xF800;
    header.masks[1] = 0x07E0;
    header.masks[2] = 0x001F;

    ContextHandle screen = GetDrawingContext(NoHandle);
    void* memory = nullptr;
    BitmapHandle bitmap = CreateDibSection(screen, &header, RgbColoursUsage, &memory, NoHandle, 0);
    ReleaseDrawingContext(NoHandle, screen);
    if (bitmap == NoHandle || memory == nullptr) {
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
        return NoHandle;
    }
    // The conversion writes every pixel of the picture; what it never writes, the last word of
    // each row of an odd width, is zeroed here.
    uint16_t* words = static_cast<uint16_t*>(memory);
    if (stride != width) {
        for (int32_t row = 0; row < height; row++)
            words[static_cast<size_t>(row) * stride + width] = 0;
    }

    bool dither = DitherEnabled();

    // Every row of a full picture draws its start index, in row order, dithered or not.
    uint8_t* rowStarts = nullptr;
    if (!thumbnail) {
        rowStarts = static_cast<uint8_t*>(AllocateMemory(static_cast<size_t>(height)));
        if (rowStarts == nullptr) {
            DeleteDrawingObject(bitmap);
            return NoHandle;
        }
        for (int32_t y = 0; y < height; y++)
            rowStarts[y] = static_cast<uint8_t>(static_cast<uint32_t>(NextRandom()) % DitherStartCount);
    }

    StartConversion(conversion, rgbBuffer, sourceWidth, choice, thumbnail, dither, ditherTable,
                    rowStarts, words, stride);
    conversion->ownedRowStarts = rowStarts;
    *pixels = words;
    *rowPixels = stride;
    return bitmap;
}

void EndDisplayBitmap(DisplayConversion* conversion)
{
    if (conversion->ownedRowStarts != nullptr)
        FreeMemory(conversion->ownedRowStarts);
    conversion->ownedRowStarts = nullptr;
    conversion->rowStarts = nullptr;
    conversion->pixels = nullptr;
}

BitmapHandle BuildDisplayBitmap(const uint8_t* rgbBuffer, int sourceWidth,
                                const ScaleChoice& choice, bool thumbnail,
                                const DitherTable& ditherTable, uint16_t** pixels,
                                int32_t* rowPixels)
{
    DisplayConversion conversion;
    BitmapHandle bitmap = BeginDisplayBitmap(rgbBuffer, sourceWidth, choice, thumbnail,
                                             ditherTable, &conversion, pixels, rowPixels);
    if (bitmap != NoHandle)
        ContinueDisplayBitmap(&conversion, INT32_MAX);
    EndDisplayBitmap(&conversion);
    return bitmap;
}
