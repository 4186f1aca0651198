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

inline size_t RowOffset(const DisplayConversion& c, int32_t row)
{
    int32_t slot = c.keptRows > 0 ? row % c.keptRows : row;
    return static_cast<size_t>(slot) * c.sourceRowBytes;
}

inline const uint8_t* DecodedRow(const DisplayConversion& c, int32_t row)
{
    return c.rgb + RowOffset(c, row);
}

inline RowSource SourceRow(const DisplayConversion& c, int32_t n)
{
    int32_t row = (n * c.choice.sampleStep) >> 4;
    const uint8_t* top = DecodedRow(c, row);
    ptrdiff_t dy = c.reach == 0 ? 0 : DecodedRow(c, row + c.reach) - top;
    return RowSource{top, c.choice.sampleStep, c.dx, dy};
}

// The decoded rows below a pixel's own that it is averaged with. Thumbnails take the nearest
// sample. Steps 17 to 31 give 0: the four samples coincide and their average is the sample.
int32_t ReachOf(const ScaleChoice& choice, bool thumbnail)
{
    return thumbnail ? 0 : choice.sampleStep / 16 / 2;
}

// The last word of each row of an odd width: never a pixel, always 0.
void ClearRowEnd(const DisplayConversion& c, size_t memoryRow)
{
    size_t at = memoryRow * c.rowPixels + c.choice.outWidth;
    c.pixels[at] = 0;
    if (c.copy != nullptr)
        c.copy[at] = 0;
}

// Unturned: output rows y0 to y1 - 1, each left to right. The noise index wraps at 127 for
// step 16 and at 128 otherwise.
void ConvertRows(const DisplayConversion& c, int32_t y0, int32_t y1)
{
    int32_t wrap = c.choice.sampleStep == 16 ? 127 : 128;
    for (int32_t y = y0; y < y1; y++) {
        RowSource source = SourceRow(c, y);
        size_t memoryRow = static_cast<size_t>(c.choice.outHeight - 1 - y);
        uint16_t* out = c.pixels + memoryRow * c.rowPixels;
        if (c.dither)
            SampleRunDithered(source, 0, c.choice.outWidth, c.noise, c.rowStarts[y], wrap, out);
        else
            SampleRun(source, 0, c.choice.outWidth, out);
        if (c.copy != nullptr)
            memcpy(c.copy + memoryRow * c.rowPixels, out,
                   static_cast<size_t>(c.choice.outWidth) * 2);
        if (c.rowPixels != c.choice.outWidth)
            ClearRowEnd(c, memoryRow);
    }
}

// Turned a quarter turn anticlockwise: output row y reads decoded column
// (outHeight - 1 - y) * step / 16 and output column x decoded row x * step / 16, so memory row
// j = outHeight - 1 - y holds, left to right, what the decoded rows hold at column j * step / 16.
// Each output column is sampled along its decoded row as soon as that row is decoded, while
// it is still in the cache, into a band of columns; a full band is turned into 64 bytes of
// every memory row. A pixel's noise depends only on its row's start index and its column, so
// the order does not change the result.
constexpr int32_t TurnedWrap = 128;

void SampleColumn(const DisplayConversion& c, int32_t x)
{
    const int32_t outHeight = c.choice.outHeight;
    uint16_t* run = c.band + static_cast<size_t>(x - c.bandStart) * outHeight;
    if (c.dither)
        SampleRunTurnedDithered(SourceRow(c, x), 0, outHeight, c.noise,
                                c.rowStarts + (outHeight - 1), (3 * x) % TurnedWrap, run);
    else
        SampleRun(SourceRow(c, x), 0, outHeight, run);
}

void FlushBand(DisplayConversion* c)
{
    int32_t count = c->done - c->bandStart;
    if (count > 0)
        TransposeTile(c->band, c->choice.outHeight, count, c->choice.outHeight,
                      c->pixels + c->bandStart, c->copy ? c->copy + c->bandStart : nullptr,
                      static_cast<size_t>(c->rowPixels), c->pastCache);
    c->bandStart = c->done;
    if (c->done == c->choice.outWidth && c->rowPixels != c->choice.outWidth)
        for (int32_t j = 0; j < c->choice.outHeight; j++)
            ClearRowEnd(*c, static_cast<size_t>(j));
}

// False when the band of a turned picture cannot be had.
bool StartConversion(DisplayConversion* c, const uint8_t* rgbBuffer, int sourceWidth,
                     const ScaleChoice& choice, bool thumbnail, bool dither,
                     const DitherTable& ditherTable, const uint8_t* rowStarts, uint16_t* pixels,
                     uint16_t* copy, int32_t rowPixels)
{
    c->rgb = rgbBuffer;
    c->sourceRowBytes = static_cast<size_t>(sourceWidth) * 3;
    c->keptRows = 0;
    c->choice = choice;
    c->thumbnail = thumbnail;
    c->dither = dither && !thumbnail;
    if (c->dither)
        PrepareDitherNoise(ditherTable.values, &c->noise);
    c->rowStarts = rowStarts;
    c->pixels = pixels;
    c->copy = copy;
    c->rowPixels = rowPixels;
    c->done = 0;
    c->reach = ReachOf(choice, thumbnail);
    c->dx = static_cast<size_t>(c->reach) * 3;
    c->band = nullptr;
    c->bandStart = 0;
    c->pastCache =
        static_cast<size_t>(rowPixels) * choice.outHeight * sizeof(uint16_t) >= StreamedBitmapBytes;
    if (choice.rotated && !thumbnail) {
        size_t bytes = static_cast<size_t>(TurnedBandColumns) * choice.outHeight * sizeof(uint16_t);
        c->band = static_cast<uint16_t*>(AllocateMemory(bytes));
        if (c->band == nullptr)
            return false;
    }
    return true;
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
        while (c->done < c->choice.outWidth && lastRowOf(c->done) < decodedRows) {
            SampleColumn(*c, c->done);
            c->done++;
            if (c->done - c->bandStart == TurnedBandColumns)
                FlushBand(c);
        }
        if (c->done == c->choice.outWidth && c->bandStart < c->done)
            FlushBand(c);
    }
}

#ifdef VARNOK_TEST_HOOKS
bool ConvertPicture(const uint8_t* rgbBuffer, int sourceWidth, const ScaleChoice& choice,
                    bool thumbnail, bool dither, const DitherTable& ditherTable,
                    const uint8_t* rowStarts, uint16_t* pixels, int32_t rowPixels)
{
    DisplayConversion c;
    memset(&c, 0, sizeof c);
    bool started = StartConversion(&c, rgbBuffer, sourceWidth, choice, thumbnail, dither,
                                   ditherTable, rowStarts, pixels, nullptr, rowPixels);
    if (started)
        ContinueDisplayBitmap(&c, INT32_MAX);
    EndDisplayBitmap(&c);
    return started;
}
#endif

BitmapHandle BeginDisplayBitmap(const uint8_t* rgbBuffer, int sourceWidth,
                                const ScaleChoice& choice, bool thumbnail,
                                const DitherTable& ditherTable, uint16_t* copy,
                                DisplayConversion* conversion, uint16_t** pixels,
                                int32_t* rowPixels)
{
    memset(conversion, 0, sizeof *conversion);
    *pixels = nullptr;
    *rowPixels = 0;
    int32_t width = choice.outWidth;
    int32_t height = choice.outHeight;
    if (width < 1 || height < 1 || rgbBuffer == nullptr || choice.sampleStep < 16)
        return NoHandle;
    BitmapHeader16 header;
    if (!FillBitmapHeader16(&header, width, height))
        return NoHandle;
    int32_t stride = RoundUpToEven(width);

    ContextHandle screen = GetDrawingContext(NoHandle);
    void* memory = nullptr;
    BitmapHandle bitmap = CreateUnclearedDibSection(screen, &header, RgbColoursUsage, &memory);
    ReleaseDrawingContext(NoHandle, screen);
    if (bitmap == NoHandle || memory == nullptr) {
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
        return NoHandle;
    }
    // The conversion writes every word of the pixel memory, the last of each row of an odd
    // width as 0, so it is not cleared beforehand (a bitmap's memory may be the last one's).
    uint16_t* words = static_cast<uint16_t*>(memory);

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
            rowStarts[y] =
                static_cast<uint8_t>(static_cast<uint32_t>(NextRandom()) % DitherStartCount);
    }

    conversion->ownedRowStarts = rowStarts;
    if (!StartConversion(conversion, rgbBuffer, sourceWidth, choice, thumbnail, dither, ditherTable,
                         rowStarts, words, copy, stride)) {
        EndDisplayBitmap(conversion);
        DeleteDrawingObject(bitmap);
        return NoHandle;
    }
    *pixels = words;
    *rowPixels = stride;
    return bitmap;
}

int32_t DecodedRowsNeeded(const ScaleChoice& choice, bool thumbnail)
{
    return ReachOf(choice, thumbnail) + 1;
}

void KeepDecodedRowsInRing(DisplayConversion* conversion, int32_t rows, size_t rowBytes)
{
    conversion->keptRows = rows;
    conversion->sourceRowBytes = rowBytes;
}

size_t DecodedRowOffset(const DisplayConversion* conversion, int32_t row)
{
    return RowOffset(*conversion, row);
}

void EndDisplayBitmap(DisplayConversion* conversion)
{
    if (conversion->ownedRowStarts != nullptr)
        FreeMemory(conversion->ownedRowStarts);
    conversion->ownedRowStarts = nullptr;
    if (conversion->band != nullptr)
        FreeMemory(conversion->band);
    conversion->band = nullptr;
    conversion->rowStarts = nullptr;
    conversion->pixels = nullptr;
    conversion->copy = nullptr;
}

#ifdef VARNOK_TEST_HOOKS
BitmapHandle BuildDisplayBitmap(const uint8_t* rgbBuffer, int sourceWidth,
                                const ScaleChoice& choice, bool thumbnail,
                                const DitherTable& ditherTable, uint16_t** pixels,
                                int32_t* rowPixels)
{
    DisplayConversion conversion;
    BitmapHandle bitmap = BeginDisplayBitmap(rgbBuffer, sourceWidth, choice, thumbnail, ditherTable,
                                             nullptr, &conversion, pixels, rowPixels);
    if (bitmap != NoHandle)
        ContinueDisplayBitmap(&conversion, INT32_MAX);
    EndDisplayBitmap(&conversion);
    return bitmap;
}
#endif
