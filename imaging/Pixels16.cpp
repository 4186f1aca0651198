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

struct Conversion {
    const uint8_t* rgb;
    size_t sourceRowBytes;
    int32_t step;          // sixteenths
    size_t dx;             // bytes from a sample to its neighbour to the right / below
    size_t dy;
    int32_t outWidth;
    int32_t outHeight;
    const uint8_t* noise;  // the dither table
    const uint8_t* rowStarts;
    uint16_t* pixels;
    int32_t rowPixels;
};

inline uint16_t* MemoryRow(const Conversion& c, int32_t y)
{
    return c.pixels + static_cast<size_t>(c.outHeight - 1 - y) * c.rowPixels;
}

// Unturned: row by row from the top, left to right. The noise index wraps at `wrap`.
template <bool Average, bool Dither>
void ConvertUnturned(const Conversion& c, int32_t wrap)
{
    for (int32_t y = 0; y < c.outHeight; y++) {
        const uint8_t* sourceRow = c.rgb + static_cast<size_t>((y * c.step) >> 4) * c.sourceRowBytes;
        uint16_t* out = MemoryRow(c, y);
        int32_t i = Dither ? c.rowStarts[y] : 0;
        int32_t position = 0;   // x * step, in sixteenths
        for (int32_t x = 0; x < c.outWidth; x++) {
            const uint8_t* p = sourceRow + static_cast<size_t>(position >> 4) * 3;
            out[x] = MakePixel<Average, Dither>(p, c.dx, c.dy, c.noise + i);
            position += c.step;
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
// output row by row would walk the decoded picture by columns, so the output is made in tiles
// whose decoded part stays in the cache. A pixel's noise depends only on its row's start index
// and its column, so the order does not change the result.
constexpr int32_t TileRows = 64;
constexpr int32_t TileColumns = 64;
constexpr int32_t TurnedWrap = 128;

template <bool Average, bool Dither>
void ConvertTurned(const Conversion& c)
{
    for (int32_t y0 = 0; y0 < c.outHeight; y0 += TileRows) {
        int32_t y1 = y0 + TileRows < c.outHeight ? y0 + TileRows : c.outHeight;
        for (int32_t x0 = 0; x0 < c.outWidth; x0 += TileColumns) {
            int32_t x1 = x0 + TileColumns < c.outWidth ? x0 + TileColumns : c.outWidth;
            for (int32_t y = y0; y < y1; y++) {
                const uint8_t* column =
                    c.rgb + static_cast<size_t>(((c.outHeight - 1 - y) * c.step) >> 4) * 3;
                uint16_t* out = MemoryRow(c, y);
                int32_t i = Dither ? (c.rowStarts[y] + 3 * x0) % TurnedWrap : 0;
                int32_t position = x0 * c.step;
                for (int32_t x = x0; x < x1; x++) {
                    const uint8_t* p =
                        column + static_cast<size_t>(position >> 4) * c.sourceRowBytes;
                    out[x] = MakePixel<Average, Dither>(p, c.dx, c.dy, c.noise + i);
                    position += c.step;
                    if (Dither) {
                        i += 3;
                        if (i >= TurnedWrap)
                            i -= TurnedWrap;
                    }
                }
            }
        }
    }
}

template <bool Average, bool Dither>
void ConvertFull(const Conversion& c, bool rotated)
{
    if (rotated)
        ConvertTurned<Average, Dither>(c);
    else
        ConvertUnturned<Average, Dither>(c, c.step == 16 ? 127 : 128);
}

}  // namespace

void ConvertPicture(const uint8_t* rgbBuffer, int sourceWidth, const ScaleChoice& choice,
                    bool thumbnail, bool dither, const DitherTable& ditherTable,
                    const uint8_t* rowStarts, uint16_t* pixels, int32_t rowPixels)
{
    Conversion c;
    c.rgb = rgbBuffer;
    c.sourceRowBytes = static_cast<size_t>(sourceWidth) * 3;
    c.step = choice.sampleStep;
    c.outWidth = choice.outWidth;
    c.outHeight = choice.outHeight;
    c.noise = ditherTable.values;
    c.rowStarts = rowStarts;
    c.pixels = pixels;
    c.rowPixels = rowPixels;

    // Thumbnails: the nearest sample, no average, no turn, no noise.
    if (thumbnail) {
        c.dx = 0;
        c.dy = 0;
        ConvertUnturned<false, false>(c, 128);
        return;
    }

    // Steps 17 to 31 give a neighbour distance of 0: the four samples coincide and their
    // average is the sample itself.
    int32_t half = c.step / 16 / 2;
    c.dx = static_cast<size_t>(half) * 3;
    c.dy = static_cast<size_t>(half) * c.sourceRowBytes;
    bool average = c.step > 16 && half > 0;
    if (average && dither)
        ConvertFull<true, true>(c, choice.rotated);
    else if (average)
        ConvertFull<true, false>(c, choice.rotated);
    else if (dither)
        ConvertFull<false, true>(c, choice.rotated);
    else
        ConvertFull<false, false>(c, choice.rotated);
}

BitmapHandle BuildDisplayBitmap(const uint8_t* rgbBuffer, int sourceWidth,
                                const ScaleChoice& choice, bool thumbnail,
                                const DitherTable& ditherTable, uint16_t** pixels,
                                int32_t* rowPixels)
{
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
    memset(memory, 0, static_cast<size_t>(imageBytes));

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

    ConvertPicture(rgbBuffer, sourceWidth, choice, thumbnail, dither && !thumbnail, ditherTable,
                   rowStarts, static_cast<uint16_t*>(memory), stride);
    if (rowStarts != nullptr)
        FreeMemory(rowStarts);

    *pixels = static_cast<uint16_t*>(memory);
    *rowPixels = stride;
    return bitmap;
}
