// The image decompression library on pictures made for the purpose: the fit rule, the box
// filter's averages, transparency over black, an animated GIF's first frame, truncated and
// chunked input, the request's fields, two threads at once, BMP's checks, and the memory a
// large picture costs.
#include "TestDecode.h"
#include "TestImageFiles.h"
#include "platform/TestHooks.h"
#include "platform/decode/Decode.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

class Decoding : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestDevice(); }
    static void TearDownTestSuite() { CloseTestDevice(); }
};

template <typename T> class DecodingWith : public ::testing::TestWithParam<T> {
protected:
    static void SetUpTestSuite() { OpenTestDevice(); }
    static void TearDownTestSuite() { CloseTestDevice(); }
};

enum class Format { Bmp, Png, Gif, Jpeg };

const char* FormatName(Format format)
{
    switch (format) {
    case Format::Bmp:
        return "Bmp";
    case Format::Png:
        return "Png";
    case Format::Gif:
        return "Gif";
    case Format::Jpeg:
        return "Jpeg";
    }
    return "";
}

// A picture as a file of the format; GIF gets a palette of the picture's colours (at most 16).
std::vector<uint8_t> Encode(Format format, const TestPicture& picture)
{
    switch (format) {
    case Format::Bmp:
        return MakeBmp24(picture);
    case Format::Png:
        return MakePng(picture, 2);
    case Format::Jpeg:
        return MakeJpeg(picture);
    case Format::Gif: {
        std::vector<uint8_t> colours;
        GifImage image;
        image.width = picture.width;
        image.height = picture.height;
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            size_t index = 0;
            while (index < colours.size() / 3 &&
                   memcmp(&colours[index * 3], &picture.rgba[i], 3) != 0) {
                index++;
            }
            if (index == colours.size() / 3) {
                colours.insert(colours.end(), &picture.rgba[i], &picture.rgba[i] + 3);
            }
            image.indices.push_back(uint8_t(index));
        }
        colours.resize(16 * 3, 0);
        return MakeGif(picture.width, picture.height, colours, {image});
    }
    }
    return {};
}

DecodeCall Fit(int32_t maxWidth, int32_t maxHeight)
{
    DecodeCall call;
    call.maxWidth = maxWidth;
    call.maxHeight = maxHeight;
    return call;
}

// [SECTION] The fit rule, in every format: shrunk keeping the shape, never enlarged.

struct FitCase {
    int32_t width, height, maxWidth, maxHeight, outWidth, outHeight;
};

// Readable parameters in test listings and failures.
void PrintTo(Format format, std::ostream* out)
{
    *out << FormatName(format);
}
void PrintTo(const FitCase& c, std::ostream* out)
{
    *out << c.width << "x" << c.height << " in " << c.maxWidth << "x" << c.maxHeight << " gives "
         << c.outWidth << "x" << c.outHeight;
}

const FitCase fitCases[] = {
    {100, 50, 54, 54, 54, 27},                                 // wide: the width is the bound
    {50, 100, 54, 54, 27, 54},                                 // tall: the height is
    {30, 20, 54, 54, 30, 20},                                  // fits: never enlarged
    {54, 54, 54, 54, 54, 54},       {55, 54, 54, 54, 54, 53},  // 54 * 54 / 55 rounded down
    {200, 2, 54, 54, 54, 1},                                   // a side never falls to 0
    {640, 480, 240, 320, 240, 180}, {480, 640, 240, 200, 150, 200},
};

using FitRule = DecodingWith<std::tuple<Format, FitCase>>;

TEST_P(FitRule, ShrinksKeepingTheShape)
{
    Format format = std::get<0>(GetParam());
    const FitCase& c = std::get<1>(GetParam());
    Decoded decoded = DecodeBytes(Encode(format, SolidPicture(c.width, c.height, 200, 100, 48)),
                                  Fit(c.maxWidth, c.maxHeight));
    ASSERT_TRUE(decoded.made);
    EXPECT_TRUE(decoded.layoutOk);
    EXPECT_EQ(decoded.width, c.outWidth);
    EXPECT_EQ(decoded.height, c.outHeight);
    int tolerance = format == Format::Jpeg ? 1 : 0;  // a unit of the field, for JPEG's loss
    for (uint16_t pixel : decoded.pixels) {
        EXPECT_NEAR(int(Red5(pixel)), 200 >> 3, tolerance);
        EXPECT_NEAR(int(Green6(pixel)), 100 >> 2, tolerance);
        EXPECT_NEAR(int(Blue5(pixel)), 48 >> 3, tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FitRule,
                         ::testing::Combine(::testing::Values(Format::Bmp, Format::Png, Format::Gif,
                                                              Format::Jpeg),
                                            ::testing::ValuesIn(fitCases)),
                         [](const ::testing::TestParamInfo<FitRule::ParamType>& info) {
                             const FitCase& c = std::get<1>(info.param);
                             return std::string(FormatName(std::get<0>(info.param))) + "_" +
                                    std::to_string(c.width) + "x" + std::to_string(c.height) +
                                    "_in_" + std::to_string(c.maxWidth) + "x" +
                                    std::to_string(c.maxHeight);
                         });

// [SECTION] Averaging: each output pixel is the rounded mean of the source pixels it covers.

using Averaging = DecodingWith<Format>;

TEST_P(Averaging, CheckerboardShrinksToMidGrey)
{
    TestPicture board = SolidPicture(2, 2, 0, 0, 0);
    board.Set(1, 0, 255, 255, 255);
    board.Set(0, 1, 255, 255, 255);
    Decoded decoded = DecodeBytes(Encode(GetParam(), board), Fit(1, 1));
    ASSERT_TRUE(decoded.made);
    ASSERT_EQ(decoded.width, 1);
    ASSERT_EQ(decoded.height, 1);
    // (0 + 255 + 255 + 0) / 4 = 127.5, rounded to 128 in each channel.
    EXPECT_EQ(decoded.At(0, 0), Rgb565(128, 128, 128));
}

// Three columns into two: the first output pixel covers column 0, the second columns 1 and 2
// (boundaries at x * 3 / 2). The same down a column, which BMP stores bottom row first.
TEST_P(Averaging, UnevenCoverageFollowsTheBoundaries)
{
    TestPicture row = SolidPicture(3, 1, 0, 0, 0);
    row.Set(1, 0, 90, 90, 90);
    row.Set(2, 0, 255, 255, 255);
    Decoded across = DecodeBytes(Encode(GetParam(), row), Fit(2, 54));
    ASSERT_TRUE(across.made);
    ASSERT_EQ(across.width, 2);
    ASSERT_EQ(across.height, 1);
    EXPECT_EQ(across.At(0, 0), Rgb565(0, 0, 0));
    EXPECT_EQ(across.At(1, 0), Rgb565(173, 173, 173));  // (90 + 255) / 2 = 172.5

    TestPicture column = SolidPicture(1, 3, 0, 0, 0);
    column.Set(0, 1, 90, 90, 90);
    column.Set(0, 2, 255, 255, 255);
    Decoded down = DecodeBytes(Encode(GetParam(), column), Fit(54, 2));
    ASSERT_TRUE(down.made);
    ASSERT_EQ(down.width, 1);
    ASSERT_EQ(down.height, 2);
    EXPECT_EQ(down.At(0, 0), Rgb565(0, 0, 0));
    EXPECT_EQ(down.At(0, 1), Rgb565(173, 173, 173));
}

// The vector loops (the cut to 5-6-5 bits, the filter's sums) give the plain loops' bitmap,
// at widths that leave every kind of tail, kept whole, slightly shrunk and as a thumbnail.
TEST_F(Decoding, VectorLoopsMatchThePlainOnes)
{
    for (int32_t width : {1, 15, 37, 300, 1037}) {
        TestPicture picture = SolidPicture(width, 61, 0, 0, 0);
        uint32_t seed = uint32_t(width);
        for (int y = 0; y < picture.height; y++) {
            for (int x = 0; x < width; x++) {
                seed = seed * 1103515245u + 12345u;
                picture.Set(x, y, uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8));
            }
        }
        std::vector<uint8_t> file = MakePng(picture, 2);
        for (int32_t side : {5120, width - width / 7, 54}) {
            LimitVectorLoops(0);
            Decoded plain = DecodeBytes(file, Fit(side, side));
            ASSERT_TRUE(plain.made) << width << " in " << side;
            for (int level : {1, 2, 3}) {
                LimitVectorLoops(level);
                Decoded vector = DecodeBytes(file, Fit(side, side));
                EXPECT_EQ(vector.pixels, plain.pixels)
                    << width << " in " << side << " at " << level;
            }
        }
    }
    LimitVectorLoops(3);
}

INSTANTIATE_TEST_SUITE_P(LosslessFormats, Averaging,
                         ::testing::Values(Format::Bmp, Format::Png, Format::Gif),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             return std::string(FormatName(info.param));
                         });

// A large picture into a thumbnail: quadrants of solid colours stay exactly those colours.
TEST_F(Decoding, LargePictureShrinksToItsQuadrants)
{
    // Red above left, green above right, blue below.
    TestPicture picture = SolidPicture(540, 540, 255, 0, 0);
    for (int y = 0; y < 540; y++) {
        for (int x = 0; x < 540; x++) {
            if (x >= 270 || y >= 270) {
                picture.Set(x, y, 0, y >= 270 ? 0 : 255, y >= 270 ? 255 : 0);
            }
        }
    }
    for (Format format : {Format::Bmp, Format::Png}) {
        Decoded decoded = DecodeBytes(Encode(format, picture), Fit(54, 54));
        ASSERT_TRUE(decoded.made) << FormatName(format);
        ASSERT_EQ(decoded.width, 54);
        EXPECT_EQ(decoded.At(0, 0), Rgb565(255, 0, 0)) << FormatName(format);
        EXPECT_EQ(decoded.At(53, 0), Rgb565(0, 255, 0)) << FormatName(format);
        EXPECT_EQ(decoded.At(0, 53), Rgb565(0, 0, 255)) << FormatName(format);
        EXPECT_EQ(decoded.At(26, 26), Rgb565(255, 0, 0)) << FormatName(format);
        EXPECT_EQ(decoded.At(27, 27), Rgb565(0, 0, 255)) << FormatName(format);
    }
}

// [SECTION] Transparency over black

TEST_F(Decoding, PngAlphaIsLaidOverBlack)
{
    TestPicture picture = SolidPicture(2, 1, 0, 0, 0);
    picture.Set(0, 0, 255, 255, 255, 128);
    picture.Set(1, 0, 255, 0, 0, 0);
    Decoded decoded = DecodeBytes(MakePng(picture, 6));
    ASSERT_TRUE(decoded.made);
    EXPECT_EQ(decoded.At(0, 0), Rgb565(128, 128, 128));  // 255 * 128 / 255
    EXPECT_EQ(decoded.At(1, 0), 0);

    // Shrinking averages colour times alpha: opaque white beside clear white is mid grey, not
    // white.
    picture.Set(0, 0, 255, 255, 255, 255);
    picture.Set(1, 0, 255, 255, 255, 0);
    Decoded shrunk = DecodeBytes(MakePng(picture, 6), Fit(1, 1));
    ASSERT_TRUE(shrunk.made);
    EXPECT_EQ(shrunk.At(0, 0), Rgb565(128, 128, 128));
}

// One output pixel from more rows than the filter's column sums hold (16 bits of RGB: 257
// rows; 32 bits of colour times alpha: about 66,000) still averages exactly: the sums of full
// red and blue pass those limits, and green is dark in the first tenth of the rows.
TEST_F(Decoding, AveragesExactlyOverMoreRowsThanColumnSumsHold)
{
    struct Case {
        int colourType;
        int32_t rows;
        uint8_t green;  // rounded mean: 255 * 9 / 10 = 229.5
    };
    for (Case c : {Case{2, 1000, 230}, Case{6, 70000, 230}}) {
        TestPicture column = SolidPicture(1, c.rows, 255, 255, 255);
        for (int32_t y = 0; y < c.rows / 10; y++) {
            column.Set(0, y, 255, 0, 255, 255);
        }
        Decoded shrunk = DecodeBytes(MakePng(column, c.colourType), Fit(1, 1));
        ASSERT_TRUE(shrunk.made) << c.rows;
        ASSERT_EQ(shrunk.height, 1);
        EXPECT_EQ(shrunk.At(0, 0), Rgb565(255, c.green, 255)) << c.rows << " rows";
    }
}

TEST_F(Decoding, GifTransparentIndexIsBlackUnlessOverridden)
{
    std::vector<uint8_t> colours = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    GifImage image;
    image.width = 3;
    image.height = 1;
    image.indices = {0, 1, 2};
    image.control = true;
    image.transparent = 1;
    std::vector<uint8_t> file = MakeGif(3, 1, colours, {image});

    Decoded own = DecodeBytes(file);
    ASSERT_TRUE(own.made);
    EXPECT_EQ(own.At(0, 0), Rgb565(255, 0, 0));
    EXPECT_EQ(own.At(1, 0), 0);
    EXPECT_EQ(own.At(2, 0), Rgb565(0, 0, 255));

    DecodeCall none;
    none.transparentOverride = 256;  // no index is transparent
    Decoded opaque = DecodeBytes(file, none);
    ASSERT_TRUE(opaque.made);
    EXPECT_EQ(opaque.At(1, 0), Rgb565(0, 255, 0));

    DecodeCall other;
    other.transparentOverride = 2;  // index 2 in place of the file's own
    Decoded replaced = DecodeBytes(file, other);
    ASSERT_TRUE(replaced.made);
    EXPECT_EQ(replaced.At(1, 0), Rgb565(0, 255, 0));
    EXPECT_EQ(replaced.At(2, 0), 0);
}

// [SECTION] An animated GIF shows its first frame on the logical screen.

const std::vector<uint8_t> gifColours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

GifImage Solid(int left, int top, int width, int height, uint8_t index, bool control)
{
    GifImage image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.indices.assign(size_t(width) * height, index);
    image.control = control;
    return image;
}

TEST_F(Decoding, AnimatedGifShowsItsFirstFrameAtItsOffset)
{
    // A red 2x1 first frame at (1, 1) of a 4x3 screen, then a green frame over everything.
    std::vector<uint8_t> file =
        MakeGif(4, 3, gifColours, {Solid(1, 1, 2, 1, 1, true), Solid(0, 0, 4, 3, 2, true)});
    Decoded decoded = DecodeBytes(file);
    ASSERT_TRUE(decoded.made);
    ASSERT_EQ(decoded.width, 4);
    ASSERT_EQ(decoded.height, 3);
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 4; x++) {
            bool red = y == 1 && (x == 1 || x == 2);
            EXPECT_EQ(decoded.At(x, y), red ? Rgb565(255, 0, 0) : 0) << x << "," << y;
        }
    }
}

TEST_F(Decoding, GifImagesWithoutControlBlocksJoinTheFirstFrame)
{
    // Two tiles without control blocks, then a control-block image that ends the frame, then
    // a later frame that must not show.
    std::vector<uint8_t> file = MakeGif(4, 2, gifColours,
                                        {Solid(0, 0, 2, 2, 1, false), Solid(2, 0, 2, 1, 2, false),
                                         Solid(3, 1, 1, 1, 3, true), Solid(0, 0, 4, 2, 3, true)});
    Decoded decoded = DecodeBytes(file);
    ASSERT_TRUE(decoded.made);
    EXPECT_EQ(decoded.At(0, 0), Rgb565(255, 0, 0));
    EXPECT_EQ(decoded.At(1, 1), Rgb565(255, 0, 0));
    EXPECT_EQ(decoded.At(2, 0), Rgb565(0, 255, 0));
    EXPECT_EQ(decoded.At(3, 0), Rgb565(0, 255, 0));
    EXPECT_EQ(decoded.At(2, 1), 0);  // never covered: black
    EXPECT_EQ(decoded.At(3, 1), Rgb565(0, 0, 255));
}

// The screen's uncovered rows are black pixels in the average like any others.
// A first image without a control block is kept as stored (here many data blocks) until the
// file shows that no other image joins it. It shows as the same image streamed behind a
// control block does: whole, shrunk, cut inside its data, and joined by a tile.
TEST_F(Decoding, KeptGifImageShowsAsTheStreamedOne)
{
    constexpr int Width = 300;
    constexpr int Height = 200;
    GifImage kept;
    kept.width = Width;
    kept.height = Height;
    uint32_t seed = 1;
    for (int i = 0; i < Width * Height; i++) {
        seed = seed * 1103515245u + 12345u;
        kept.indices.push_back(uint8_t(seed >> 30));  // four colours of noise
    }
    GifImage streamed = kept;
    streamed.control = true;
    std::vector<uint8_t> keptFile = MakeGif(Width, Height, gifColours, {kept});
    std::vector<uint8_t> streamedFile = MakeGif(Width, Height, gifColours, {streamed});
    auto colourOf = [&](int x, int y) {
        const uint8_t* rgb = &gifColours[size_t(kept.indices[size_t(y) * Width + x]) * 3];
        return Rgb565(rgb[0], rgb[1], rgb[2]);
    };

    Decoded whole = DecodeBytes(keptFile);
    ASSERT_TRUE(whole.made);
    ASSERT_EQ(whole.width, Width);
    int wrong = 0;
    for (int y = 0; y < Height; y++) {
        for (int x = 0; x < Width; x++) {
            wrong += whole.At(x, y) != colourOf(x, y);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(DecodeBytes(keptFile, Fit(54, 54)).pixels,
              DecodeBytes(streamedFile, Fit(54, 54)).pixels);

    // Cut inside the data, the pixels read show and the rest is black; the control block puts
    // the streamed file's bytes later.
    size_t controlBytes = streamedFile.size() - keptFile.size();
    for (size_t cut : {keptFile.size() / 4, keptFile.size() / 2, keptFile.size() - 3}) {
        Decoded keptCut =
            DecodeBytes(std::vector<uint8_t>(keptFile.begin(), keptFile.begin() + long(cut)));
        Decoded streamedCut = DecodeBytes(std::vector<uint8_t>(
            streamedFile.begin(), streamedFile.begin() + long(cut + controlBytes)));
        ASSERT_TRUE(keptCut.made) << "cut at " << cut;
        ASSERT_TRUE(streamedCut.made) << "cut at " << cut;
        EXPECT_EQ(keptCut.pixels, streamedCut.pixels) << "cut at " << cut;
        EXPECT_EQ(keptCut.At(0, 0), colourOf(0, 0)) << "cut at " << cut;
        EXPECT_EQ(keptCut.At(Width - 1, Height - 1), 0) << "cut at " << cut;  // not reached
    }

    // A green tile with a control block joins the kept image and closes the frame.
    Decoded joined =
        DecodeBytes(MakeGif(Width, Height, gifColours, {kept, Solid(0, 0, 10, 10, 2, true)}));
    ASSERT_TRUE(joined.made);
    wrong = 0;
    for (int y = 0; y < Height; y++) {
        for (int x = 0; x < Width; x++) {
            wrong += joined.At(x, y) != (x < 10 && y < 10 ? Rgb565(0, 255, 0) : colourOf(x, y));
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A shrunk GIF's rows are summed straight from its colour table, in 16-bit lanes that hold 257
// pixels: one output pixel of 600 columns, the first tenth black, still averages exactly, at
// an offset and without.
TEST_F(Decoding, GifShrinksExactlyOverWideOutputColumns)
{
    std::vector<uint8_t> colours = {0, 0, 0, 255, 255, 255};
    for (int left : {0, 7}) {
        GifImage image = Solid(left, 0, 600 - left, 2, 1, true);
        for (int y = 0; y < 2; y++) {
            for (int x = 0; x < 60 - left; x++) {
                image.indices[size_t(y) * image.width + x] = 0;
            }
        }
        Decoded shrunk = DecodeBytes(MakeGif(600, 2, colours, {image}), Fit(1, 1));
        ASSERT_TRUE(shrunk.made);
        EXPECT_EQ(shrunk.At(0, 0), Rgb565(230, 230, 230)) << left;  // 255 * 0.9 = 229.5
    }
}

TEST_F(Decoding, UncoveredScreenRowsAverageAsBlack)
{
    std::vector<uint8_t> colours = {0, 0, 0, 255, 255, 255};
    std::vector<uint8_t> file = MakeGif(2, 4, colours, {Solid(0, 1, 2, 1, 1, true)});
    Decoded decoded = DecodeBytes(file, Fit(1, 2));
    ASSERT_TRUE(decoded.made);
    ASSERT_EQ(decoded.width, 1);
    ASSERT_EQ(decoded.height, 2);
    EXPECT_EQ(decoded.At(0, 0), Rgb565(128, 128, 128));  // a black row and a white row
    EXPECT_EQ(decoded.At(0, 1), 0);                      // two black rows
}

TEST_F(Decoding, GifAtAnOffsetIsClippedToTheScreen)
{
    // A 3x9 image with a different colour on each row, at (2, 1) of a 4x6 screen: its right
    // column and its last four rows fall outside. Interlaced it is held whole; else streamed
    // row by row, straight into the bitmap or through the filter.
    std::vector<uint16_t> shrunk[2];
    for (bool interlaced : {true, false}) {
        GifImage image;
        image.left = 2;
        image.top = 1;
        image.width = 3;
        image.height = 9;
        image.interlaced = interlaced;
        image.control = true;
        for (int y = 0; y < 9; y++) {
            image.indices.insert(image.indices.end(), 3, uint8_t(1 + y % 3));
        }
        std::vector<uint8_t> file = MakeGif(4, 6, gifColours, {image});
        Decoded decoded = DecodeBytes(file);
        ASSERT_TRUE(decoded.made);
        ASSERT_EQ(decoded.width, 4);
        ASSERT_EQ(decoded.height, 6);
        const uint16_t rowColour[3] = {Rgb565(255, 0, 0), Rgb565(0, 255, 0), Rgb565(0, 0, 255)};
        for (int y = 0; y < 6; y++) {
            for (int x = 0; x < 4; x++) {
                uint16_t expected = (y >= 1 && x >= 2) ? rowColour[(y - 1) % 3] : 0;
                EXPECT_EQ(decoded.At(x, y), expected) << x << "," << y << " " << interlaced;
            }
        }
        Decoded small = DecodeBytes(file, Fit(3, 3));
        ASSERT_TRUE(small.made);
        shrunk[interlaced] = small.pixels;
    }
    EXPECT_EQ(shrunk[0], shrunk[1]);
}

// [SECTION] Truncated, empty and chunked input

struct SampleFile {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t pictureEnd;  // a file cut before this is refused (0: it may show what it has)
};

std::vector<SampleFile> SampleFiles()
{
    TestPicture picture = SolidPicture(37, 23, 0, 0, 0);
    for (int y = 0; y < 23; y++) {
        for (int x = 0; x < 37; x++) {
            picture.Set(x, y, uint8_t(x * 7), uint8_t(y * 11), uint8_t((x + y) * 3),
                        uint8_t(255 - x));
        }
    }
    TestPicture few = SolidPicture(37, 23, 0, 0, 0);
    GifImage image;
    image.width = 37;
    image.height = 23;
    for (int i = 0; i < 37 * 23; i++) {
        image.indices.push_back(uint8_t(i % 4));
    }
    GifImage interlaced = image;
    interlaced.interlaced = true;
    std::vector<uint8_t> png = MakePng(picture, 6);
    std::vector<uint8_t> pngInterlaced = MakePng(picture, 2, true);
    std::vector<uint8_t> bmp = MakeBmp24(picture);
    // PNG: everything before the closing 12-byte IEND chunk holds the picture.
    return {
        {"Png", png, png.size() - 12},
        {"PngInterlaced", pngInterlaced, pngInterlaced.size() - 12},
        {"Bmp", bmp, bmp.size()},
        {"Gif", MakeGif(37, 23, gifColours, {image}), 0},
        {"GifInterlaced", MakeGif(37, 23, gifColours, {interlaced}), 0},
        {"Jpeg", MakeJpeg(picture), 0},
    };
}

TEST_F(Decoding, TruncatedFilesEndCleanly)
{
    for (const SampleFile& sample : SampleFiles()) {
        Decoded whole = DecodeBytes(sample.bytes);
        ASSERT_TRUE(whole.made) << sample.name;
        for (size_t length = 0; length < sample.bytes.size(); length += 1 + length / 16) {
            std::vector<uint8_t> cut(sample.bytes.begin(), sample.bytes.begin() + long(length));
            for (int32_t side : {5120, 10}) {
                Decoded decoded = DecodeBytes(cut, Fit(side, side));
                EXPECT_EQ(decoded.readsAfterEnd, 0) << sample.name << " cut at " << length;
                if (length < sample.pictureEnd || length < 16) {
                    EXPECT_FALSE(decoded.made) << sample.name << " cut at " << length;
                }
                if (decoded.made && side == 5120) {
                    EXPECT_EQ(decoded.width, whole.width) << sample.name << " cut at " << length;
                    EXPECT_EQ(decoded.height, whole.height);
                }
            }
        }
    }
}

TEST_F(Decoding, ChunkSizesAndWorkBuffersDoNotChangeThePicture)
{
    for (const SampleFile& sample : SampleFiles()) {
        Decoded reference = DecodeBytes(sample.bytes);
        ASSERT_TRUE(reference.made) << sample.name;
        for (uint32_t largestRead : {1u, 3u, 4096u}) {
            DecodeCall call;
            call.largestRead = largestRead;
            Decoded decoded = DecodeBytes(sample.bytes, call);
            ASSERT_TRUE(decoded.made) << sample.name << " in reads of " << largestRead;
            EXPECT_EQ(decoded.pixels, reference.pixels) << sample.name << " in " << largestRead;
        }
        DecodeCall noBuffer;
        noBuffer.workBufferSize = 0;  // the library uses a buffer of its own
        Decoded own = DecodeBytes(sample.bytes, noBuffer);
        ASSERT_TRUE(own.made) << sample.name;
        EXPECT_EQ(own.pixels, reference.pixels) << sample.name;
    }
}

// The work buffer's first workBufferFill bytes are the file's first bytes.
TEST_F(Decoding, BytesAlreadyInTheWorkBufferAreTheFilesStart)
{
    std::vector<uint8_t> png = MakePng(SolidPicture(9, 9, 10, 200, 30), 2);
    std::vector<uint8_t> rest(png.begin() + 20, png.end());
    MemoryFile file = {&rest, 0, 0xFFFFFFFFu, 0, false};
    std::vector<uint8_t> workBuffer(16384);
    memcpy(workBuffer.data(), png.data(), 20);
    BitmapHandle bitmap = NoHandle;
    DecoderRequest request = {};
    request.recordSize = sizeof request;
    request.workBuffer = workBuffer.data();
    request.workBufferSize = uint32_t(workBuffer.size());
    request.workBufferFill = 20;
    request.bitmapOut = &bitmap;
    request.userValue = reinterpret_cast<uintptr_t>(&file);
    request.maxWidth = 54;
    request.maxHeight = 54;
    request.readCallback = ReadMemoryFile;
    request.transparentOverride = 0xFFFFFFFFu;
    EXPECT_EQ(DecompressImageFile(&request), 1);
    ASSERT_NE(bitmap, NoHandle);
    EXPECT_TRUE(DeleteDrawingObject(bitmap));
}

// [SECTION] The request

TEST_F(Decoding, UnusableRequestsStoreNothing)
{
    std::vector<uint8_t> png = MakePng(SolidPicture(4, 4, 1, 2, 3), 2);
    struct Case {
        const char* what;
        std::function<void(DecoderRequest*)> spoil;
    };
    const Case cases[] = {
        {"record too small", [](DecoderRequest* r) { r->recordSize = sizeof *r - 1; }},
        {"no read function", [](DecoderRequest* r) { r->readCallback = nullptr; }},
        {"no bitmap variable", [](DecoderRequest* r) { r->bitmapOut = nullptr; }},
        {"no width", [](DecoderRequest* r) { r->maxWidth = 0; }},
        {"negative height", [](DecoderRequest* r) { r->maxHeight = -5; }},
        {"stale context", [](DecoderRequest* r) { r->drawingContext = 0x7FFF0001u; }},
    };
    EXPECT_EQ(DecompressImageFile(nullptr), 0);
    for (const Case& c : cases) {
        MemoryFile file = {&png, 0, 0xFFFFFFFFu, 0, false};
        std::vector<uint8_t> workBuffer(16384);
        BitmapHandle bitmap = NoHandle;
        DecoderRequest request = {};
        request.recordSize = sizeof request;
        request.workBuffer = workBuffer.data();
        request.workBufferSize = 16384;
        request.bitmapOut = &bitmap;
        request.userValue = reinterpret_cast<uintptr_t>(&file);
        request.maxWidth = 54;
        request.maxHeight = 54;
        request.readCallback = ReadMemoryFile;
        request.transparentOverride = 0xFFFFFFFFu;
        c.spoil(&request);
        EXPECT_EQ(DecompressImageFile(&request), 0) << c.what;
        EXPECT_EQ(bitmap, NoHandle) << c.what;
    }
}

TEST_F(Decoding, FormatIsToldByTheBytes)
{
    std::vector<uint8_t> png = MakePng(SolidPicture(3, 3, 9, 9, 9), 2);
    EXPECT_TRUE(DecodeBytes(png).made);
    std::vector<uint8_t> shifted = png;
    shifted.insert(shifted.begin(), 0);
    EXPECT_FALSE(DecodeBytes(shifted).made);
    EXPECT_FALSE(DecodeBytes({}).made);
    EXPECT_FALSE(DecodeBytes({'G', 'I', 'F'}).made);
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    EXPECT_FALSE(DecodeBytes(text).made);
}

TEST_F(Decoding, TwoThreadsDecodeAtOnce)
{
    std::vector<SampleFile> samples = SampleFiles();
    std::vector<Decoded> expected;
    for (const SampleFile& sample : samples) {
        expected.push_back(DecodeBytes(sample.bytes, Fit(20, 20)));
    }
    bool same[2] = {true, true};
    auto work = [&](int thread) {
        for (int round = 0; round < 20; round++) {
            for (size_t i = 0; i < samples.size(); i++) {
                Decoded decoded = DecodeBytes(samples[i].bytes, Fit(20, 20));
                same[thread] = same[thread] && decoded.pixels == expected[i].pixels;
            }
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Thumbnail), 0);  // every decode gave its share back
}

// [SECTION] BMP

std::vector<uint8_t> Palette(std::initializer_list<uint32_t> colours)  // 0xRRGGBB each
{
    std::vector<uint8_t> palette;
    for (uint32_t colour : colours) {
        palette.push_back(uint8_t(colour));
        palette.push_back(uint8_t(colour >> 8));
        palette.push_back(uint8_t(colour >> 16));
        palette.push_back(0);
    }
    return palette;
}

// RLE8, 4x3, rows stored bottom first: a run fills the bottom row, a delta from the start of
// the middle row skips to (1, top row), an absolute run fills the rest of that row, and the
// end of the bitmap comes early. The pixels never drawn stay black.
TEST_F(Decoding, BmpRleSkipsLeaveBlack)
{
    std::vector<uint8_t> pixels = {4, 1,              // bottom row: four of colour 1
                                   0, 0,              // end of line
                                   0, 2, 1, 1,        // delta: one right, one up
                                   0, 3, 2, 1, 2, 0,  // absolute: 2 1 2, padded
                                   0, 1};             // end of bitmap
    std::vector<uint8_t> file =
        MakeBmpFile(BmpInfoHeader(4, 3, 8, 1, 3), Palette({0x000000, 0xFF0000, 0x00FF00}), pixels);
    Decoded decoded = DecodeBytes(file);
    ASSERT_TRUE(decoded.made);
    const uint16_t red = Rgb565(255, 0, 0);
    const uint16_t green = Rgb565(0, 255, 0);
    const uint16_t expected[3][4] = {{0, green, red, green}, {0, 0, 0, 0}, {red, red, red, red}};
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 4; x++) {
            EXPECT_EQ(decoded.At(x, y), expected[y][x]) << x << "," << y;
        }
    }
}

TEST_F(Decoding, BmpBitFieldsAndAlpha)
{
    // 16 bits 5-6-5: the fields come through unchanged.
    std::vector<uint8_t> header = BmpInfoHeader(2, 1, 16, 3);
    std::vector<uint8_t> masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    std::vector<uint8_t> pixels = {0x34, 0x12, 0xFF, 0xFF};
    Decoded fields = DecodeBytes(MakeBmpFile(header, masks, pixels));
    ASSERT_TRUE(fields.made);
    EXPECT_EQ(fields.At(0, 0), 0x1234);
    EXPECT_EQ(fields.At(1, 0), 0xFFFF);

    // 32 bits with an alpha mask (ALPHABITFIELDS): laid over black.
    std::vector<uint8_t> alphaHeader = BmpInfoHeader(2, 1, 32, 6);
    std::vector<uint8_t> alphaMasks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
    std::vector<uint8_t> alphaPixels = {255, 255, 255, 128, 0, 0, 255, 0};
    Decoded alpha = DecodeBytes(MakeBmpFile(alphaHeader, alphaMasks, alphaPixels));
    ASSERT_TRUE(alpha.made);
    EXPECT_EQ(alpha.At(0, 0), Rgb565(128, 128, 128));
    EXPECT_EQ(alpha.At(1, 0), 0);
}

struct BadBmp {
    const char* what;
    std::vector<uint8_t> file;
};

std::vector<BadBmp> BadBmps()
{
    std::vector<uint8_t> twoColours = Palette({0x000000, 0xFFFFFF});
    std::vector<uint8_t> row8 = {0, 1, 0, 1};
    std::vector<uint8_t> badHeader = BmpInfoHeader(4, 1, 8, 0, 2);
    badHeader[0] = 66;  // no BMP version has a 66-byte header
    std::vector<uint8_t> os2Huffman = BmpInfoHeader(4, 1, 1, 3, 2);
    os2Huffman[0] = 64;  // OS/2 2.x: compression 3 is Huffman 1D
    os2Huffman.resize(64, 0);
    // A red mask of 0xF801: not one run of bits.
    std::vector<uint8_t> gappyMasks = {0x01, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    return {
        {"index past the palette",
         MakeBmpFile(BmpInfoHeader(4, 1, 8, 0, 2), twoColours, {0, 1, 2, 1})},
        {"RLE run past its row",
         MakeBmpFile(BmpInfoHeader(4, 1, 8, 1, 2), twoColours, {5, 1, 0, 1})},
        {"RLE literal past its row",
         MakeBmpFile(BmpInfoHeader(4, 1, 8, 1, 2), twoColours, {0, 5, 1, 1, 1, 1, 1, 0, 0, 1})},
        {"RLE delta past its row",
         MakeBmpFile(BmpInfoHeader(4, 2, 8, 1, 2), twoColours, {0, 2, 9, 0, 0, 1})},
        {"RLE index past the palette",
         MakeBmpFile(BmpInfoHeader(4, 1, 8, 1, 2), twoColours, {4, 7, 0, 1})},
        {"RLE stored top-down",
         MakeBmpFile(BmpInfoHeader(4, -1, 8, 1, 2), twoColours, {4, 1, 0, 1})},
        {"RLE ends before the picture",
         MakeBmpFile(BmpInfoHeader(4, 3, 8, 1, 2), twoColours, {4, 1, 0, 0})},
        {"rows cut short", MakeBmpFile(BmpInfoHeader(4, 2, 8, 0, 2), twoColours, row8)},
        {"unknown header size", MakeBmpFile(badHeader, twoColours, row8)},
        {"OS/2 Huffman", MakeBmpFile(os2Huffman, twoColours, {0, 0, 0, 0})},
        {"mask with a gap", MakeBmpFile(BmpInfoHeader(2, 1, 16, 3), gappyMasks, {0, 0, 0, 0})},
        {"15 bits a pixel", MakeBmpFile(BmpInfoHeader(4, 1, 15, 0), {}, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"zero width", MakeBmpFile(BmpInfoHeader(0, 1, 24, 0), {}, {0, 0, 0, 0})},
        {"3000000 x 2000000", MakeBmpFile(BmpInfoHeader(3000000, 2000000, 24, 0), {}, row8)},
        {"JPEG inside", MakeBmpFile(BmpInfoHeader(4, 1, 24, 4), {}, row8)},
    };
}

TEST_F(Decoding, BmpRefusesWhatItCannotCheck)
{
    for (const BadBmp& bad : BadBmps()) {
        Decoded decoded = DecodeBytes(bad.file);
        EXPECT_FALSE(decoded.made) << bad.what;
        EXPECT_EQ(decoded.readsAfterEnd, 0) << bad.what;
    }
}

// [SECTION] Memory: a picture of any declared size costs the bitmap and a few rows.

// Runs `work` in a child process and gives the growth of its peak resident memory (the peak
// is reset first), or -1 when the child failed; `succeeded` is what `work` returned.
int64_t PeakGrowthOf(const std::function<bool()>& work, bool* succeeded)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        auto field = [](const char* name) {
            FILE* status = fopen("/proc/self/status", "r");
            char line[256];
            int64_t kilobytes = -1;
            size_t length = strlen(name);
            while (status && fgets(line, sizeof line, status)) {
                if (strncmp(line, name, length) == 0) {
                    kilobytes = atoll(line + length + 1);
                }
            }
            if (status) {
                fclose(status);
            }
            return kilobytes;
        };
        malloc_trim(0);
        int clear = open("/proc/self/clear_refs", O_WRONLY);
        bool reset = clear >= 0 && write(clear, "5", 1) == 1;
        if (clear >= 0) {
            close(clear);
        }
        int64_t before = field("VmRSS");
        bool ok = work();
        int64_t peak = field("VmHWM");
        int64_t report[2] = {reset && before >= 0 && peak >= 0 ? (peak - before) * 1024 : -1,
                             ok ? 1 : 0};
        ssize_t written = write(pipeEnds[1], report, sizeof report);
        _exit(written == sizeof report ? 0 : 1);
    }
    close(pipeEnds[1]);
    int64_t report[2] = {-1, 0};
    ssize_t got = read(pipeEnds[0], report, sizeof report);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof report || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    *succeeded = report[1] != 0;
    return report[0];
}

// Reads a file from disk through the read function.
uint32_t ReadFromStream(void* destination, uint32_t size, uintptr_t userValue)
{
    return uint32_t(fread(destination, 1, size, reinterpret_cast<FILE*>(userValue)));
}

BitmapHandle DecodeFromDisk(const std::string& path, int32_t maxSide)
{
    FILE* stream = fopen(path.c_str(), "rb");
    if (!stream) {
        return NoHandle;
    }
    std::vector<uint8_t> workBuffer(16384);
    BitmapHandle bitmap = NoHandle;
    DecoderRequest request = {};
    request.recordSize = sizeof request;
    request.workBuffer = workBuffer.data();
    request.workBufferSize = 16384;
    request.bitmapOut = &bitmap;
    request.userValue = reinterpret_cast<uintptr_t>(stream);
    request.maxWidth = maxSide;
    request.maxHeight = maxSide;
    request.readCallback = ReadFromStream;
    request.transparentOverride = 0xFFFFFFFFu;
    DecompressImageFile(&request);
    fclose(stream);
    return bitmap;
}

constexpr int64_t AllowedGrowth = int64_t(16) << 20;

TEST_F(Decoding, LargePngIntoAThumbnailCostsRowsNotThePicture)
{
    // Named for this process: another run of the suite on the machine may write its own.
    std::string path = ::testing::TempDir() + "varnok-8000-" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(WriteQuadrantPng(path, 8000, 8000));
    bool pictureRight = false;
    int64_t growth = PeakGrowthOf(
        [&] {
            BitmapHandle bitmap = DecodeFromDisk(path, 54);
            BitmapDescription description = {};
            if (GetObjectDescription(bitmap, sizeof description, &description) == 0 ||
                description.width != 54 || description.height != 54) {
                return false;
            }
            // Bottom-up: picture row 0 is the last memory row.
            const uint16_t* memory = static_cast<const uint16_t*>(description.pixels);
            const uint16_t* top = memory + 53 * 54;
            const uint16_t* bottom = memory;
            bool right = top[0] == Rgb565(255, 0, 0) && top[53] == Rgb565(0, 255, 0) &&
                         bottom[0] == Rgb565(0, 0, 255) && bottom[53] == 0xFFFF;
            DeleteDrawingObject(bitmap);
            return right;
        },
        &pictureRight);
    remove(path.c_str());
    ASSERT_GE(growth, 0) << "peak memory could not be measured";
    EXPECT_TRUE(pictureRight);
    EXPECT_LT(growth, AllowedGrowth) << "peak grew by " << growth / 1024 << " KiB";
    RecordProperty("peakGrowthKiB", std::to_string(growth / 1024));
}

// A first image without a control block may be joined by others, so it is kept until the
// file says; kept as stored, a large plain image costs its (small) data, not a byte a pixel.
TEST_F(Decoding, GifKeptForLaterImagesCostsItsDataNotItsSize)
{
    GifImage image = Solid(0, 0, 5000, 5000, 1, false);
    for (int y = 2500; y < 5000; y++) {
        memset(&image.indices[size_t(y) * 5000], 3, 5000);  // red above, blue below
    }
    std::vector<uint8_t> file = MakeGif(5000, 5000, gifColours, {image});
    image.indices.clear();
    bool pictureRight = false;
    int64_t growth = PeakGrowthOf(
        [&] {
            Decoded decoded = DecodeBytes(file, Fit(54, 54));
            return decoded.made && decoded.width == 54 && decoded.At(0, 0) == Rgb565(255, 0, 0) &&
                   decoded.At(53, 53) == Rgb565(0, 0, 255);
        },
        &pictureRight);
    ASSERT_GE(growth, 0) << "peak memory could not be measured";
    EXPECT_TRUE(pictureRight);
    EXPECT_LT(growth, AllowedGrowth) << "peak grew by " << growth / 1024 << " KiB";
    RecordProperty("peakGrowthKiB", std::to_string(growth / 1024));
}

uint32_t Crc32(const uint8_t* bytes, size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++) {
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// Headers that declare enormous pictures are refused before anything is allocated for them.
TEST_F(Decoding, EnormousDeclaredSizesAreRefusedCheaply)
{
    TestPicture one = SolidPicture(1, 1, 1, 2, 3);
    std::vector<uint8_t> png = MakePng(one, 2);
    png[18] = png[19] = 0xFF;            // width 65535
    png[22] = png[23] = 0xFF;            // height 65535
    uint32_t crc = Crc32(&png[12], 17);  // the IHDR chunk's type and data
    png[29] = uint8_t(crc >> 24);
    png[30] = uint8_t(crc >> 16);
    png[31] = uint8_t(crc >> 8);
    png[32] = uint8_t(crc);
    std::vector<uint8_t> gif = MakeGif(4, 4, gifColours, {});
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;  // a 65535 x 65535 screen without images
    std::vector<uint8_t> bmp = MakeBmpFile(BmpInfoHeader(60000, 60000, 32, 0), {}, {0, 0, 0, 0});
    for (const std::vector<uint8_t>* file : {&png, &gif, &bmp}) {
        bool refused = false;
        int64_t growth = PeakGrowthOf([&] { return !DecodeBytes(*file).made; }, &refused);
        ASSERT_GE(growth, 0);
        EXPECT_TRUE(refused);
        EXPECT_LT(growth, AllowedGrowth);
    }
}

}  // namespace
