// The 16-bit conversion: the cache-friendly conversion against the literal row-by-row oracle,
// the bitmap's layout, the quarter turn, and the dither noise of the three models.
#include "TestSupport.h"

#include "imaging/Pixels16.h"
#include "imaging/SampleRows.h"
#include "platform/TestHooks.h"
#include "platform/runtime/VectorLoops.h"

#include <random>

namespace {

std::vector<uint8_t> RandomSamples(int width, int height, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> samples(size_t(width) * height * 3);
    for (uint8_t& s : samples)
        s = uint8_t(random());
    return samples;
}

ScaleChoice ChoiceFor(int sourceWidth, int sourceHeight, int step, bool rotated)
{
    int a = rotated ? sourceHeight : sourceWidth;
    int b = rotated ? sourceWidth : sourceHeight;
    return ScaleChoice{step, rotated, a * 16 / step, b * 16 / step};
}

// The conversion of `rgb` against the oracle's, the pixels starting on a cache line as a large
// bitmap's do, and every word written.
void ExpectOraclePixels(const std::vector<uint8_t>& rgb, int width, const ScaleChoice& choice,
                        bool thumbnail, bool dither, const DitherTable& table, std::mt19937* random,
                        const std::string& context)
{
    int rowPixels = RoundUpToEven(choice.outWidth);
    std::vector<uint8_t> starts(choice.outHeight);
    for (uint8_t& s : starts)
        s = uint8_t((*random)() % DitherStartCount);
    std::vector<uint16_t> expected =
        ReferenceConversion(rgb.data(), width, choice, thumbnail, dither, table, starts, rowPixels);
    std::vector<uint16_t> memory(expected.size() + 32, 0xEEEE);
    uint16_t* pixels = reinterpret_cast<uint16_t*>(
        (reinterpret_cast<uintptr_t>(memory.data()) + 63) & ~uintptr_t(63));
    ConvertPicture(rgb.data(), width, choice, thumbnail, dither, table,
                   thumbnail ? nullptr : starts.data(), pixels, rowPixels);
    std::vector<uint16_t> actual(pixels, pixels + expected.size());
    ASSERT_EQ(actual, expected) << context;
}

// Every path of the conversion (thumbnail, single sample, four-sample average; turned or not;
// with and without noise) gives exactly the oracle's pixels, over the edges of bands and of
// the vector loops too.
TEST(ConvertPicture, EqualsRowByRowConversion)
{
    DitherTable table;
    std::mt19937 random(7);
    for (uint8_t& v : table.values)
        v = uint8_t(random() % 8);
    struct Size {
        int width, height;
    };
    // 300 x 256 turned gives rows of whole cache lines at steps 16, 32 and 64.
    const Size sizes[] = {{37, 23},   {23, 37},   {300, 200}, {131, 257},
                          {1037, 75}, {75, 1037}, {300, 256}};
    const int steps[] = {16, 17, 24, 31, 32, 33, 40, 47, 48, 64, 73};
    // The plain loops, SSE2, AVX2 and AVX-512 (or NEON on ARM) in turn, where the processor
    // has them.
    for (int loops = 0; loops <= 3; loops++) {
        LimitVectorLoops(loops);
        for (const Size& size : sizes) {
            std::vector<uint8_t> rgb =
                RandomSamples(size.width, size.height, size.width * 1000 + size.height);
            for (int step : steps) {
                for (int variant = 0; variant < 5; variant++) {
                    bool thumbnail = variant == 4;
                    bool rotated = !thumbnail && (variant & 1);
                    bool dither = !thumbnail && (variant & 2);
                    ScaleChoice choice = ChoiceFor(size.width, size.height, step, rotated);
                    if (choice.outWidth < 1 || choice.outHeight < 1)
                        continue;
                    ExpectOraclePixels(
                        rgb, size.width, choice, thumbnail, dither, table, &random,
                        std::to_string(size.width) + "x" + std::to_string(size.height) + " step " +
                            std::to_string(step) + " rotated " + std::to_string(rotated) +
                            " dither " + std::to_string(dither) + " thumbnail " +
                            std::to_string(thumbnail) + " loops " + std::to_string(loops));
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
            }
        }
    }
    LimitVectorLoops(3);
}

// A turned bitmap of StreamedBitmapBytes and more, with rows of whole cache lines, is written
// past the cache: the same pixels as the oracle's, single samples and four-sample averages.
TEST(ConvertPicture, LargeTurnedBitmapEqualsRowByRowConversion)
{
    DitherTable table;
    std::mt19937 random(11);
    for (uint8_t& v : table.values)
        v = uint8_t(random() % 8);
    struct Case {
        int width, height, step;
    };
    // Both give a bitmap of 1024 x 2048 pixels, 4 MB.
    const Case cases[] = {{2048, 1024, 16}, {4096, 2048, 32}};
    static_assert(size_t(1024) * 2048 * 2 >= StreamedBitmapBytes, "the cases are streamed");
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb = RandomSamples(c.width, c.height, uint32_t(c.step));
        ScaleChoice choice = ChoiceFor(c.width, c.height, c.step, true);
        for (int loops = 0; loops <= 3; loops++) {
            LimitVectorLoops(loops);
            for (bool dither : {false, true}) {
                ExpectOraclePixels(rgb, c.width, choice, false, dither, table, &random,
                                   "step " + std::to_string(c.step) + " dither " +
                                       std::to_string(dither) + " loops " + std::to_string(loops));
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
    LimitVectorLoops(3);
}

// Near white, where most noisy averages pass 255 and are capped: the half-size averages of every
// vector loop, along rows and down turned columns, against the oracle.
TEST(ConvertPicture, CapsNoisyAveragesNearWhite)
{
    DitherTable table;
    FillDitherTable(&table);
    std::mt19937 random(13);
    const int width = 1037, height = 75;
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (uint8_t& s : rgb)
        s = uint8_t(240 + random() % 16);
    for (int loops = 0; loops <= 3; loops++) {
        LimitVectorLoops(loops);
        for (bool rotated : {false, true}) {
            ExpectOraclePixels(
                rgb, width, ChoiceFor(width, height, 32, rotated), false, true, table, &random,
                "rotated " + std::to_string(rotated) + " loops " + std::to_string(loops));
            if (::testing::Test::HasFatalFailure())
                break;
        }
    }
    LimitVectorLoops(3);
}

#if defined(__aarch64__)
// NEON is in the 64-bit ARM baseline, so the loop levels above do compare the NEON loops.
TEST(ConvertPicture, Arm64TakesTheNeonLoops)
{
    EXPECT_EQ(VectorLoopLevel(), NeonLoops);
}
#endif

TEST(PackRgb565, CutsWithoutRounding)
{
    EXPECT_EQ(PackRgb565(255, 255, 255), 0xFFFF);
    EXPECT_EQ(PackRgb565(7, 3, 7), 0);
    EXPECT_EQ(PackRgb565(8, 4, 8), (1 << 11) | (1 << 5) | 1);
    EXPECT_EQ(PackRgb565(0xF8, 0, 0), 0xF800);
    for (int v = 0; v < 256; v++)
        EXPECT_EQ(PackRgb565(v, v, v),
                  uint16_t(((((v & 0xF8) << 5 | v) & 0xFFFC) << 3 | v >> 3) & 0xFFFF));
}

TEST(FillDitherTable, HoldsNoiseBelowEight)
{
    DitherTable table;
    memset(table.values, 0xFF, sizeof table.values);
    FillDitherTable(&table);
    bool someNonZero = false;
    for (uint8_t v : table.values) {
        EXPECT_LT(v, 8);
        someNonZero |= v != 0;
    }
    EXPECT_TRUE(someNonZero);
}

class DisplayBitmapTest : public DeviceTest {
protected:
    // A flat picture of one colour, converted as a full picture or a thumbnail at step 16.
    BitmapHandle Flat(int width, int height, uint8_t r, uint8_t g, uint8_t b, bool thumbnail,
                      BitmapView* view)
    {
        source.assign(size_t(width) * height * 3, 0);
        for (size_t i = 0; i < source.size(); i += 3) {
            source[i] = r;
            source[i + 1] = g;
            source[i + 2] = b;
        }
        return Build(width, ScaleChoice{16, false, width, height}, thumbnail, view);
    }
    BitmapHandle Build(int sourceWidth, const ScaleChoice& choice, bool thumbnail, BitmapView* view)
    {
        DitherTable table;
        FillDitherTable(&table);
        uint16_t* pixels = nullptr;
        int32_t rowPixels = 0;
        BitmapHandle bitmap = BuildDisplayBitmap(source.data(), sourceWidth, choice, thumbnail,
                                                 table, &pixels, &rowPixels);
        made.push_back(bitmap);
        if (bitmap != NoHandle) {
            EXPECT_TRUE(ViewBitmap(bitmap, view));
            EXPECT_EQ(view->pixels, pixels);
            EXPECT_EQ(view->rowPixels, rowPixels);
        }
        return bitmap;
    }
    void TearDown() override
    {
        for (BitmapHandle bitmap : made)
            DeleteDrawingObject(bitmap);
        DeviceTest::TearDown();
    }
    std::vector<uint8_t> source;
    std::vector<BitmapHandle> made;
};

// The pipeline converts each row as soon as it is decoded, keeping only the rows still needed
// in a ring: fed one row at a time, into the whole picture or into the ring (whose rows are
// overwritten as it goes round), the bitmap and the copy written alongside come out as the
// oracle writes the bitmap row by row after the whole picture, noise and the zero word ending
// odd rows included.
TEST_F(DisplayBitmapTest, ConvertingAsRowsArriveEqualsConvertingAtTheEnd)
{
    OpenWith("Compaq iPAQ H3700");
    const int width = 300, height = 170;
    for (int step : {16, 24, 32, 33, 48, 64, 73}) {
        for (bool rotated : {false, true}) {
            for (bool thumbnail : {false, true}) {
                for (bool ring : {false, true}) {
                    if (thumbnail && rotated)
                        continue;
                    std::vector<uint8_t> decoded = RandomSamples(width, height, step * 2 + rotated);
                    ScaleChoice choice = ChoiceFor(width, height, step, rotated);
                    size_t rowBytes = size_t(width) * 3;
                    // The ring's rows lie further apart than a row's samples, as the
                    // decoder lays them out.
                    size_t ringRowBytes = rowBytes + 44;
                    int ringRows = DecodedRowsNeeded(choice, thumbnail);
                    ASSERT_GE(ringRows, 1);
                    source.assign(ring ? ringRows * ringRowBytes : decoded.size(), 0);
                    DitherTable table;
                    FillDitherTable(&table);
                    // The untouched copy written alongside starts as anything but the pixels.
                    std::vector<uint16_t> copy(
                        size_t(RoundUpToEven(choice.outWidth)) * choice.outHeight, 0xEEEE);
                    DisplayConversion conversion;
                    uint16_t* pixels = nullptr;
                    int32_t rowPixels = 0;
                    BitmapHandle bitmap =
                        BeginDisplayBitmap(source.data(), width, choice, thumbnail, table,
                                           copy.data(), &conversion, &pixels, &rowPixels);
                    ASSERT_NE(bitmap, NoHandle);
                    made.push_back(bitmap);
                    if (ring)
                        KeepDecodedRowsInRing(&conversion, ringRows, ringRowBytes);
                    std::vector<uint8_t> starts(choice.outHeight, 0);
                    if (!thumbnail)
                        starts.assign(conversion.rowStarts,
                                      conversion.rowStarts + choice.outHeight);
                    for (int row = 0; row < height; row++) {
                        size_t at = DecodedRowOffset(&conversion, row);
                        ASSERT_EQ(at, ring ? (row % ringRows) * ringRowBytes : row * rowBytes);
                        memcpy(&source[at], &decoded[row * rowBytes], rowBytes);
                        ContinueDisplayBitmap(&conversion, row + 1);
                    }
                    ContinueDisplayBitmap(&conversion, INT32_MAX);
                    EndDisplayBitmap(&conversion);
                    std::vector<uint16_t> expected =
                        ReferenceConversion(decoded.data(), width, choice, thumbnail, !thumbnail,
                                            table, starts, rowPixels);
                    std::string what = "step " + std::to_string(step) + " rotated " +
                                       std::to_string(rotated) + " thumbnail " +
                                       std::to_string(thumbnail) + " ring " + std::to_string(ring);
                    ASSERT_EQ(std::vector<uint16_t>(pixels, pixels + expected.size()), expected)
                        << what;
                    ASSERT_EQ(copy, expected) << what;
                }
            }
        }
    }
}

// The bitmap's memory is not cleared before the conversion, and may be a deleted bitmap's: the
// conversion itself writes the zero word, also over memory that held something else.
TEST_F(DisplayBitmapTest, OddWidthRowsEndInAZeroWord)
{
    for (bool thumbnail : {false, true}) {
        for (int width : {53, 1001}) {
            const int height = width == 53 ? 7 : 600;
            for (int turn = 0; turn < 2; turn++) {
                BitmapView view;
                BitmapHandle bitmap = Flat(width, height, 255, 255, 255, thumbnail, &view);
                ASSERT_NE(bitmap, NoHandle);
                EXPECT_EQ(view.width, width);
                EXPECT_EQ(view.height, height);
                EXPECT_EQ(view.rowPixels, width + 1);
                for (int y = 0; y < height; y++) {
                    ASSERT_EQ(view.At(width - 1, y), 0xFFFF);
                    ASSERT_EQ(view.At(width, y), 0) << "row " << y;
                }
                // Scribbled over and deleted, for the next bitmap of the size to reuse.
                memset(const_cast<uint16_t*>(view.pixels), 0xA5,
                       size_t(view.rowPixels) * height * 2);
                made.pop_back();
                DeleteDrawingObject(bitmap);
            }
        }
    }
}

TEST_F(DisplayBitmapTest, TurnsAQuarterTurnAnticlockwise)
{
    // A decoded 320 x 240 picture with four marked corners, turned at step 16.
    source.assign(320 * 240 * 3, 128);
    auto mark = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &source[(size_t(y) * 320 + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    };
    mark(0, 0, 255, 0, 0);        // top left
    mark(319, 0, 0, 255, 0);      // top right
    mark(0, 239, 0, 0, 255);      // bottom left
    mark(319, 239, 255, 255, 0);  // bottom right
    BitmapView view;
    ASSERT_NE(Build(320, ScaleChoice{16, true, 240, 320}, false, &view), NoHandle);
    ASSERT_EQ(view.width, 240);
    ASSERT_EQ(view.height, 320);
    EXPECT_EQ(view.At(0, 0), PackRgb565(0, 255, 0));      // its top right
    EXPECT_EQ(view.At(0, 319), PackRgb565(255, 0, 0));    // its top left
    EXPECT_EQ(view.At(239, 319), PackRgb565(0, 0, 255));  // its bottom left
    EXPECT_EQ(view.At(239, 0), PackRgb565(255, 255, 0));  // its bottom right
}

TEST_F(DisplayBitmapTest, StepSixteenUnturnedCopiesPixelForPixel)
{
    source = RandomSamples(41, 9, 3);
    BitmapView view;
    ASSERT_NE(Build(41, ScaleChoice{16, false, 41, 9}, false, &view), NoHandle);
    for (int y = 0; y < 9; y++) {
        for (int x = 0; x < 41; x++) {
            const uint8_t* p = &source[(size_t(y) * 41 + x) * 3];
            ASSERT_EQ(view.At(x, y), PackRgb565(p[0], p[1], p[2])) << x << "," << y;
        }
    }
}

TEST_F(DisplayBitmapTest, NoBitmapForASideOfZero)
{
    source.assign(250 * 2 * 3, 0);
    BitmapView view;
    EXPECT_EQ(Build(250, ScaleChoice{73, false, 54, 0}, true, &view), NoHandle);
}

TEST_F(DisplayBitmapTest, WhiteStaysWhiteAndBlackGainsOnlyGreenUnderNoise)
{
    OpenWith("Compaq iPAQ H3800");
    ASSERT_TRUE(DitherEnabled());
    BitmapView white;
    ASSERT_NE(Flat(64, 64, 255, 255, 255, false, &white), NoHandle);
    BitmapView black;
    ASSERT_NE(Flat(64, 64, 0, 0, 0, false, &black), NoHandle);
    int greenOnes = 0;
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            ASSERT_EQ(white.At(x, y), 0xFFFF);
            uint16_t p = black.At(x, y);
            ASSERT_EQ(Red5(p), 0);
            ASSERT_EQ(Blue5(p), 0);
            ASSERT_LE(Green6(p), 1);
            greenOnes += Green6(p);
        }
    }
    // Noise of 4 to 7, about half the draws, lifts green to 1.
    EXPECT_GT(greenOnes, 64 * 64 / 4);
    EXPECT_LT(greenOnes, 64 * 64 * 3 / 4);
}

// Mid grey shows the noise: 100 + 0..7 crosses a 5-bit step at 104.
TEST_F(DisplayBitmapTest, OnlyTheThreeModelsDitherAndNeverThumbnails)
{
    struct Case {
        const char* model;
        bool dithers;
    };
    const Case cases[] = {
        {"Compaq iPAQ H3600", true},  {"Compaq iPAQ H3760", true},  {"Compaq iPAQ H3870", true},
        {"Compaq iPAQ H38", true},    {"Compaq iPAQ H3900", false}, {"Compaq iPAQ h3800", false},
        {"compaq iPAQ H3800", false}, {"Compaq iPAQ H3", false},    {"Linux host", false},
        {"HP iPAQ H3800", false},
    };
    for (const Case& c : cases) {
        OpenWith(c.model);
        EXPECT_EQ(DitherEnabled(), c.dithers) << c.model;
        for (bool thumbnail : {false, true}) {
            BitmapView view;
            ASSERT_NE(Flat(40, 40, 100, 100, 100, thumbnail, &view), NoHandle);
            int changed = 0;
            for (int y = 0; y < 40; y++)
                for (int x = 0; x < 40; x++)
                    changed += view.At(x, y) != PackRgb565(100, 100, 100);
            EXPECT_EQ(changed > 0, c.dithers && !thumbnail)
                << c.model << " thumbnail " << thumbnail;
        }
    }
}

}  // namespace
