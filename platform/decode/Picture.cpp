// The picture a decoder makes: the fit rule, the memory budget, the box filter that shrinks
// rows as they arrive, and the 16-bit section they end in (the same layout the JPEG pipeline
// makes: a 52-byte header, bit fields 565, rows bottom-up, an even number of pixels a row).
#include "platform/decode/Decode.h"
#include "platform/decode/WorkBudget.h"

#include "platform/runtime/VectorLoops.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define VARNOK_X86_VECTORS 1
#include <immintrin.h>
#endif

void FitInside(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               int32_t* outWidth, int32_t* outHeight)
{
    if (width <= maxWidth && height <= maxHeight) {
        *outWidth = width;
        *outHeight = height;
        return;
    }
    // The side that overflows more decides; the other follows the shape, rounded down.
    if (int64_t(width) * maxHeight >= int64_t(height) * maxWidth) {
        int64_t h = int64_t(height) * maxWidth / width;
        *outWidth = maxWidth;
        *outHeight = h > 0 ? static_cast<int32_t>(h) : 1;
    } else {
        int64_t w = int64_t(width) * maxHeight / height;
        *outWidth = w > 0 ? static_cast<int32_t>(w) : 1;
        *outHeight = maxHeight;
    }
}

bool ReserveDecodeMemory(ImageDecode* decode, int64_t bytes)
{
    if (!ReservePictureMemory(bytes, decode->purpose)) {
        NoteDecodeFailure(decode, "memory", "refused: past its share of the picture memory");
        return false;
    }
    decode->bytesInUse += bytes;
    return true;
}

void ReleaseDecodeMemory(ImageDecode* decode, int64_t bytes)
{
    ReleasePictureMemory(bytes, decode->purpose);
    decode->bytesInUse -= bytes;
}

void* AllocateDecodeMemory(ImageDecode* decode, int64_t bytes)
{
    if (!ReserveDecodeMemory(decode, bytes))
        return nullptr;
    void* block = malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1);
    if (!block)
        ReleaseDecodeMemory(decode, bytes);
    return block;
}

void* AllocateZeroedDecodeMemory(ImageDecode* decode, int64_t bytes)
{
    if (!ReserveDecodeMemory(decode, bytes))
        return nullptr;
    void* block = calloc(bytes > 0 ? static_cast<size_t>(bytes) : 1, 1);
    if (!block)
        ReleaseDecodeMemory(decode, bytes);
    return block;
}

void FreeDecodeMemory(ImageDecode* decode, void* block, int64_t bytes)
{
    if (block) {
        free(block);
        ReleaseDecodeMemory(decode, bytes);
    }
}

bool PictureSizeAllowed(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= MaxSourcePixels && height <= MaxSourcePixels &&
           width * height <= MaxSourcePixels;
}

namespace {

bool Shrinking(const Shrinker* s)
{
    return s->outWidth != s->sourceWidth || s->outHeight != s->sourceHeight;
}

int64_t ColumnSumBytes(PixelLayout layout)
{
    return layout == PixelLayout::Rgb ? int64_t(sizeof(uint16_t)) : int64_t(sizeof(uint32_t));
}

int64_t ShrinkerBytes(const Shrinker* s)
{
    return int64_t(s->outWidth) * (int64_t(sizeof(int32_t)) + 3 * int64_t(sizeof(uint64_t))) +
           int64_t(s->sourceWidth) * 3 * ColumnSumBytes(s->layout);
}

void FreeShrinkerBlocks(Shrinker* s)
{
    free(s->columnsIn);
    free(s->narrowSums);
    free(s->wideSums);
    free(s->sums);
    s->columnsIn = nullptr;
    s->narrowSums = nullptr;
    s->wideSums = nullptr;
    s->sums = nullptr;
}

void FreeShrinker(ImageDecode* decode)
{
    Shrinker* s = &decode->shrinker;
    if (s->columnsIn || s->narrowSums || s->wideSums || s->sums) {
        FreeShrinkerBlocks(s);
        ReleaseDecodeMemory(decode, ShrinkerBytes(s));
    }
}

// Rows a column's sum holds without overflowing: 16 bits of 255s, or 32 bits of colour times
// alpha (255 * 255).
int32_t RowsColumnSumsHold(PixelLayout layout)
{
    return layout == PixelLayout::Rgb ? int32_t(0xFFFFu / 255u)
                                      : static_cast<int32_t>(0xFFFFFFFFu / (255u * 255u));
}

uint16_t* MemoryRow(Shrinker* s, int32_t pictureRow)
{
    return s->pixels + int64_t(s->outHeight - 1 - pictureRow) * s->rowPixels;
}

#if defined(VARNOK_X86_VECTORS)

// Eight RGB pixels at a time cut to 5-6-5 bits, the same as Pack565. Each half of a register
// takes four pixels (12 bytes, of the 16 it loads) and lays them out as words of red and green
// (red high) and words of blue; the cut is then masks and shifts. Reads 4 bytes past the eight
// pixels, so it runs only while more than that follows; returns the pixels done.
__attribute__((target("avx2"))) int32_t PackRgbRowAvx2(const uint8_t* row, int32_t width,
                                                       uint16_t* out)
{
    const __m256i spread = _mm256_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 2, -1, 5, -1, 8, -1, 11, -1, 1,
                                            0, 4, 3, 7, 6, 10, 9, 2, -1, 5, -1, 8, -1, 11, -1);
    const __m256i redMask = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i greenMask = _mm256_set1_epi16(0x00FC);
    int32_t x = 0;
    for (; x + 10 <= width; x += 8) {
        const uint8_t* p = row + static_cast<size_t>(x) * 3;
        __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        __m256i words = _mm256_shuffle_epi8(bytes, spread);
        __m256i blue = _mm256_srli_si256(words, 8);
        __m256i pixels = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(words, redMask),
                            _mm256_slli_epi16(_mm256_and_si256(words, greenMask), 3)),
            _mm256_srli_epi16(blue, 3));
        pixels = _mm256_permute4x64_epi64(pixels, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(pixels));
    }
    return x;
}

// Where each output word takes its two bytes from 32 RGB pixels (96 bytes, two registers of
// source): red over green for the words of red and green, blue in the high byte for blue.
struct CutIndices {
    uint8_t redGreen[64];
    uint8_t blue[64];
};

constexpr CutIndices MakeCutIndices()
{
    CutIndices indices = {};
    for (int i = 0; i < 32; i++) {
        indices.redGreen[2 * i] = static_cast<uint8_t>(3 * i + 1);
        indices.redGreen[2 * i + 1] = static_cast<uint8_t>(3 * i);
        indices.blue[2 * i] = static_cast<uint8_t>(3 * i + 2);
        indices.blue[2 * i + 1] = static_cast<uint8_t>(3 * i + 2);
    }
    return indices;
}

alignas(64) constexpr CutIndices cutIndices = MakeCutIndices();

// A byte mask of the first `count` bytes of a 64-byte register.
inline uint64_t FirstBytes(int64_t count)
{
    return count <= 0 ? 0 : count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}

// A whole row of RGB pixels cut to 5-6-5 bits, 32 at a time, the same as Pack565: two byte
// permutes lay the 96 bytes out as words of red over green and of blue over anything, and
// the cut is two shifts and two bitwise selects. The last, shorter step loads and stores
// under masks, so nothing is read or written past the row.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
PackRgbRowAvx512(const uint8_t* row, int32_t width, uint16_t* out)
{
    const __m512i redGreenIndices = _mm512_load_si512(cutIndices.redGreen);
    const __m512i blueIndices = _mm512_load_si512(cutIndices.blue);
    const __m512i redMask = _mm512_set1_epi16(static_cast<short>(0xF800));
    const __m512i greenMask = _mm512_set1_epi16(0x07E0);
    constexpr int SelectOr = 0xEA;  // (a & b) | c
    for (int32_t x = 0; x < width; x += 32) {
        int64_t bytes = int64_t(width - x) * 3;
        const uint8_t* p = row + static_cast<size_t>(x) * 3;
        __m512i low = _mm512_maskz_loadu_epi8(FirstBytes(bytes), p);
        __m512i high = _mm512_maskz_loadu_epi8(FirstBytes(bytes - 64), p + 64);
        __m512i redGreen = _mm512_permutex2var_epi8(low, redGreenIndices, high);
        __m512i blue = _mm512_srli_epi16(_mm512_permutex2var_epi8(low, blueIndices, high), 11);
        __m512i pixels = _mm512_ternarylogic_epi32(redGreen, redMask, blue, SelectOr);
        pixels =
            _mm512_ternarylogic_epi32(_mm512_slli_epi16(redGreen, 3), greenMask, pixels, SelectOr);
        int32_t count = width - x < 32 ? width - x : 32;
        _mm512_mask_storeu_epi16(out + x, static_cast<__mmask32>(FirstBytes(count)), pixels);
    }
}

// Adds `count` samples to their 16-bit sums, 32 at a time; returns the samples done.
__attribute__((target("avx2"))) int64_t AddSamplesAvx2(const uint8_t* samples, int64_t count,
                                                       uint16_t* sums)
{
    int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        for (int half = 0; half < 2; half++) {
            __m256i* sum = reinterpret_cast<__m256i*>(sums + i + half * 16);
            __m256i wide = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + half * 16)));
            _mm256_storeu_si256(sum, _mm256_add_epi16(_mm256_loadu_si256(sum), wide));
        }
    }
    return i;
}

// The same with SSE2, 16 at a time.
int64_t AddSamplesSse2(const uint8_t* samples, int64_t count, uint16_t* sums)
{
    const __m128i zero = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        __m128i* low = reinterpret_cast<__m128i*>(sums + i);
        __m128i* high = reinterpret_cast<__m128i*>(sums + i + 8);
        _mm_storeu_si128(low, _mm_add_epi16(_mm_loadu_si128(low), _mm_unpacklo_epi8(bytes, zero)));
        _mm_storeu_si128(high,
                         _mm_add_epi16(_mm_loadu_si128(high), _mm_unpackhi_epi8(bytes, zero)));
    }
    return i;
}

#endif

// Without shrinking each source pixel is an output pixel.
void WriteRowDirect(Shrinker* s, int32_t pictureRow, const uint8_t* row)
{
    uint16_t* out = MemoryRow(s, pictureRow);
    if (!row) {
        memset(out, 0, size_t(s->rowPixels) * 2);
        return;
    }
    int32_t width = s->outWidth;
    switch (s->layout) {
    case PixelLayout::Rgb: {
        int32_t x = 0;
#if defined(VARNOK_X86_VECTORS)
        int level = VectorLoopLevel();
        if (level >= Avx512Loops) {
            PackRgbRowAvx512(row, width, out);
            x = width;
        } else if (level == Avx2Loops) {
            x = PackRgbRowAvx2(row, width, out);
        }
#endif
        for (row += static_cast<size_t>(x) * 3; x < width; x++, row += 3)
            out[x] = Pack565(row[0], row[1], row[2]);
        break;
    }
    case PixelLayout::Rgba:
        for (int32_t x = 0; x < width; x++, row += 4) {
            uint32_t a = row[3];
            out[x] = Pack565((row[0] * a + 127) / 255, (row[1] * a + 127) / 255,
                             (row[2] * a + 127) / 255);
        }
        break;
    }
    if (width < s->rowPixels)
        out[width] = 0;
}

// Division by a multiply: for n below 2^32, n * floor(2^32 / d) >> 32 is n / d or one short.
// A band's output pixels share at most two divisors, so this saves a division per channel.
struct Divider {
    uint64_t divisor;
    uint64_t reciprocal;
};

Divider MakeDivider(uint64_t divisor)
{
    return {divisor, (uint64_t(1) << 32) / divisor};
}

uint32_t Divide(uint64_t n, const Divider& d)
{
    if (n >> 32)
        return static_cast<uint32_t>(n / d.divisor);
    uint64_t q = (n * d.reciprocal) >> 32;
    if (n - q * d.divisor >= d.divisor)
        q++;
    return static_cast<uint32_t>(q);
}

// Adds the source columns' sums into their output columns' and empties them.
template <typename ColumnSum> void GroupColumnSums(Shrinker* s, ColumnSum* columnSums)
{
    const ColumnSum* column = columnSums;
    uint64_t* sums = s->sums;
    for (int32_t x = 0; x < s->outWidth; x++, sums += 3) {
        uint64_t r = 0;
        uint64_t g = 0;
        uint64_t b = 0;
        for (int32_t i = 0; i < s->columnsIn[x]; i++, column += 3) {
            r += column[0];
            g += column[1];
            b += column[2];
        }
        sums[0] += r;
        sums[1] += g;
        sums[2] += b;
    }
    memset(columnSums, 0, size_t(s->sourceWidth) * 3 * sizeof(ColumnSum));
    s->rowsInColumns = 0;
}

void GroupColumns(Shrinker* s)
{
    if (s->layout == PixelLayout::Rgb)
        GroupColumnSums(s, s->narrowSums);
    else
        GroupColumnSums(s, s->wideSums);
}

void FlushBand(Shrinker* s)
{
    uint16_t* out = MemoryRow(s, s->band);
    uint64_t rows = uint64_t(s->rowsInBand);
    s->rowsInBand = 0;
    if (!s->bandHasPixels) {
        memset(out, 0, size_t(s->rowPixels) * 2);  // all black: nothing was summed
        return;
    }
    s->bandHasPixels = false;
    if (s->rowsInColumns > 0)
        GroupColumns(s);
    uint64_t* sums = s->sums;
    Divider dividers[2] = {MakeDivider(1), MakeDivider(1)};
    for (int32_t x = 0; x < s->outWidth; x++, sums += 3) {
        uint64_t count = uint64_t(s->columnsIn[x]) * rows;
        if (s->layout == PixelLayout::Rgba)
            count *= 255;  // the sums are of colour times alpha
        if (dividers[0].divisor != count) {
            if (dividers[1].divisor != count)
                dividers[1] = MakeDivider(count);
            Divider swap = dividers[0];
            dividers[0] = dividers[1];
            dividers[1] = swap;
        }
        uint64_t half = count / 2;
        out[x] = Pack565(Divide(sums[0] + half, dividers[0]), Divide(sums[1] + half, dividers[0]),
                         Divide(sums[2] + half, dividers[0]));
        sums[0] = sums[1] = sums[2] = 0;
    }
    if (s->outWidth < s->rowPixels)
        out[s->outWidth] = 0;
}

// Adds a row to the source columns' sums.
void AccumulateRow(Shrinker* s, const uint8_t* row)
{
    if (s->rowsInColumns == s->rowsColumnsHold)
        GroupColumns(s);
    s->rowsInColumns++;
    int32_t width = s->sourceWidth;
    switch (s->layout) {
    case PixelLayout::Rgb: {
        uint16_t* sums = s->narrowSums;
        int64_t count = int64_t(width) * 3;
        int64_t i = 0;
#if defined(VARNOK_X86_VECTORS)
        int level = VectorLoopLevel();
        i = level >= Avx2Loops   ? AddSamplesAvx2(row, count, sums)
            : level == Sse2Loops ? AddSamplesSse2(row, count, sums)
                                 : 0;
#endif
        for (; i < count; i++)
            sums[i] = static_cast<uint16_t>(sums[i] + row[i]);
        break;
    }
    case PixelLayout::Rgba: {
        uint32_t* sums = s->wideSums;
        for (int32_t x = 0; x < width; x++, row += 4, sums += 3) {
            uint32_t a = row[3];
            sums[0] += row[0] * a;
            sums[1] += row[1] * a;
            sums[2] += row[2] * a;
        }
        break;
    }
    }
}

// Starts the band that picture row belongs to, flushing the one before.
void EnterBand(Shrinker* s, int32_t pictureRow)
{
    int32_t band =
        static_cast<int32_t>((int64_t(pictureRow + 1) * s->outHeight - 1) / s->sourceHeight);
    if (band != s->band) {
        if (s->band >= 0)
            FlushBand(s);
        s->band = band;
    }
    s->rowsInBand++;
}

// The pixels a 16-bit lane of colour sums holds: 257 of 255.
constexpr int64_t LanePixels = 0xFFFF / 255;

// Rows between two looks at whether the decode is still wanted.
constexpr int32_t RowsBetweenLooks = 16;

// False, the picture abandoned, when the decode is no longer wanted (WorkBudget.h).
bool RowStillWanted(ImageDecode* decode)
{
    if (decode->shrinker.rowsReceived % RowsBetweenLooks != 0 || DecodeStillWanted())
        return true;
    NoteDecodeFailure(decode, "rows", "no longer wanted");
    AbandonPicture(decode);
    return false;
}

}  // namespace

bool StartPicture(ImageDecode* decode, int32_t width, int32_t height, PixelLayout layout,
                  RowOrder order)
{
    return StartReducedPicture(decode, width, height, width, height, layout, order);
}

bool StartReducedPicture(ImageDecode* decode, int32_t width, int32_t height, int32_t pictureWidth,
                         int32_t pictureHeight, PixelLayout layout, RowOrder order)
{
    if (!PictureSizeAllowed(width, height) || !PictureSizeAllowed(pictureWidth, pictureHeight) ||
        decode->bitmap != NoHandle) {
        NoteDecodeFailure(decode, "size", "refused: a picture of more than 16384 x 16384 pixels");
        return false;
    }
    Shrinker* s = &decode->shrinker;
    memset(s, 0, sizeof(*s));
    s->sourceWidth = width;
    s->sourceHeight = height;
    s->layout = layout;
    s->order = order;
    s->band = -1;
    FitInside(pictureWidth, pictureHeight, decode->maxWidth, decode->maxHeight, &s->outWidth,
              &s->outHeight);
    if (s->outWidth > width || s->outHeight > height)
        return false;  // the filter only shrinks
    s->rowPixels = (s->outWidth + 1) / 2 * 2;

    BitmapHeader16 header;
    int64_t imageBytes = int64_t(s->rowPixels) * s->outHeight * 2;
    if (!FillBitmapHeader16(&header, s->outWidth, s->outHeight) ||
        !ReserveDecodeMemory(decode, imageBytes))
        return false;
    void* pixels = nullptr;
    decode->bitmap =
        CreateDibSection(decode->context, &header, RgbColoursUsage, &pixels, NoHandle, 0);
    if (decode->bitmap == NoHandle || !pixels) {
        if (decode->bitmap != NoHandle) {
            DeleteDrawingObject(decode->bitmap);
            decode->bitmap = NoHandle;
        }
        ReleaseDecodeMemory(decode, imageBytes);
        return false;
    }
    s->pixels = static_cast<uint16_t*>(pixels);

    if (Shrinking(s)) {
        if (!ReserveDecodeMemory(decode, ShrinkerBytes(s))) {
            AbandonPicture(decode);
            return false;
        }
        s->columnsIn = static_cast<int32_t*>(malloc(size_t(s->outWidth) * sizeof(int32_t)));
        bool narrow = layout == PixelLayout::Rgb;
        if (narrow)
            s->narrowSums = static_cast<uint16_t*>(calloc(size_t(width) * 3, sizeof(uint16_t)));
        else
            s->wideSums = static_cast<uint32_t*>(calloc(size_t(width) * 3, sizeof(uint32_t)));
        s->sums = static_cast<uint64_t*>(calloc(size_t(s->outWidth) * 3, sizeof(uint64_t)));
        s->rowsColumnsHold = RowsColumnSumsHold(layout);
        if (!s->columnsIn || (narrow ? !s->narrowSums : !s->wideSums) || !s->sums) {
            FreeShrinkerBlocks(s);
            ReleaseDecodeMemory(decode, ShrinkerBytes(s));
            AbandonPicture(decode);
            return false;
        }
        for (int32_t x = 0; x < s->outWidth; x++) {
            int64_t first = int64_t(x) * width / s->outWidth;
            int64_t next = int64_t(x + 1) * width / s->outWidth;
            s->columnsIn[x] = static_cast<int32_t>(next - first);
        }
    }
    return true;
}

void NoteDecodeFailure(ImageDecode* decode, const char* stage, const char* reason)
{
    if (decode->failure)
        return;
    decode->failedStage = stage;
    decode->failure = reason;
}

bool PictureGoesOn(const ImageDecode* decode)
{
    return decode->shrinker.pixels != nullptr;
}

void AddPictureRow(ImageDecode* decode, const uint8_t* row)
{
    Shrinker* s = &decode->shrinker;
    if (!s->pixels || s->rowsReceived >= s->sourceHeight || !RowStillWanted(decode))
        return;
    int32_t pictureRow =
        s->order == RowOrder::TopDown ? s->rowsReceived : s->sourceHeight - 1 - s->rowsReceived;
    s->rowsReceived++;
    if (!Shrinking(s)) {
        WriteRowDirect(s, pictureRow, row);
        return;
    }
    EnterBand(s, pictureRow);
    if (row) {
        AccumulateRow(s, row);
        s->bandHasPixels = true;
    }
}

bool AddIndexedPictureRow(ImageDecode* decode, const uint8_t* indices, int32_t left, int32_t count,
                          const uint64_t* colourLanes)
{
    Shrinker* s = &decode->shrinker;
    if (!s->pixels || !Shrinking(s) || s->layout != PixelLayout::Rgb ||
        s->rowsReceived >= s->sourceHeight || !RowStillWanted(decode))
        return false;
    int32_t pictureRow =
        s->order == RowOrder::TopDown ? s->rowsReceived : s->sourceHeight - 1 - s->rowsReceived;
    s->rowsReceived++;
    EnterBand(s, pictureRow);
    s->bandHasPixels = true;
    int64_t end = int64_t(left) + count;
    int64_t column = 0;  // the output column's first source column
    uint64_t* sums = s->sums;
    for (int32_t x = 0; x < s->outWidth; x++, sums += 3) {
        int64_t next = column + s->columnsIn[x];
        int64_t from = column > left ? column : left;
        int64_t to = next < end ? next : end;
        column = next;
        while (from < to) {
            // Two sets of lanes, so that the adds do not wait on each other.
            int64_t stop = to - from > LanePixels ? from + LanePixels : to;
            uint64_t lanes[2] = {0, 0};
            const uint8_t* index = indices + (from - left);
            int64_t i = from;
            for (; i + 2 <= stop; i += 2, index += 2) {
                lanes[0] += colourLanes[index[0]];
                lanes[1] += colourLanes[index[1]];
            }
            if (i < stop)
                lanes[0] += colourLanes[index[0]];
            for (uint64_t sum : lanes) {
                sums[0] += sum & 0xFFFF;
                sums[1] += (sum >> 16) & 0xFFFF;
                sums[2] += (sum >> 32) & 0xFFFF;
            }
            from = stop;
        }
    }
    return true;
}

uint16_t* TakeBitmapRow(ImageDecode* decode)
{
    Shrinker* s = &decode->shrinker;
    if (!s->pixels || Shrinking(s) || s->rowsReceived >= s->sourceHeight || !RowStillWanted(decode))
        return nullptr;
    int32_t pictureRow =
        s->order == RowOrder::TopDown ? s->rowsReceived : s->sourceHeight - 1 - s->rowsReceived;
    s->rowsReceived++;
    uint16_t* out = MemoryRow(s, pictureRow);
    if (s->outWidth < s->rowPixels)
        out[s->outWidth] = 0;
    return out;
}

bool FinishPicture(ImageDecode* decode)
{
    Shrinker* s = &decode->shrinker;
    if (!s->pixels || s->rowsReceived != s->sourceHeight) {
        AbandonPicture(decode);
        return false;
    }
    if (Shrinking(s) && s->band >= 0)
        FlushBand(s);
    FreeShrinker(decode);
    s->pixels = nullptr;
    return true;
}

void AbandonPicture(ImageDecode* decode)
{
    FreeShrinker(decode);
    if (decode->bitmap != NoHandle) {
        DeleteDrawingObject(decode->bitmap);
        decode->bitmap = NoHandle;
        Shrinker* s = &decode->shrinker;
        ReleaseDecodeMemory(decode, int64_t(s->rowPixels) * s->outHeight * 2);
    }
    decode->shrinker.pixels = nullptr;
}
