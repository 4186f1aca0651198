// Photographs stored turned with an EXIF orientation, as cameras and phones write them, end to
// end: the real program shows each as it shows its upright twin (the same picture turned
// before encoding), on the viewer page and as a thumbnail, through the JPEG pipeline and the
// image library's JPEG, on the portrait screen and on a landscape one.
#include "tests/e2e/Harness.h"
#include "tools/encoders/Encoders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Gentle slopes in every direction: a wrong turn or mirror moves most pixels tens of levels.
uint32_t Upright(int width, int height, int x, int y)
{
    uint32_t r = 64 + x * 64 / width;
    uint32_t g = 64 + y * 64 / height;
    uint32_t b = 192 - (x * 32 / width + y * 32 / height);
    return r << 16 | g << 8 | b;
}

// Writes the upright twin and the picture stored so that `orientation` makes it upright.
bool WriteTwins(const std::string& twinPath, const std::string& taggedPath, int width, int height,
                int orientation)
{
    JpegOptions options;
    options.quality = 95;
    auto twin = [&](int x, int y) { return Upright(width, height, x, y); };
    if (!WriteEncodedFile(twinPath, EncodeJpeg(PatternPicture(width, height, twin), options)))
        return false;
    bool swaps = orientation >= 5;
    int storedWidth = swaps ? height : width;
    int storedHeight = swaps ? width : height;
    // Where stored pixel (x, y) lies in the upright picture, as the tag defines it.
    auto stored = [&](int x, int y) {
        int rx = storedWidth - 1 - x, ry = storedHeight - 1 - y;
        switch (orientation) {
        case 2:
            return Upright(width, height, rx, y);
        case 3:
            return Upright(width, height, rx, ry);
        case 4:
            return Upright(width, height, x, ry);
        case 5:
            return Upright(width, height, y, x);
        case 6:
            return Upright(width, height, ry, x);
        case 7:
            return Upright(width, height, ry, rx);
        default:  // 8
            return Upright(width, height, y, rx);
        }
    };
    options.exifOrientation = orientation;
    return WriteEncodedFile(taggedPath,
                            EncodeJpeg(PatternPicture(storedWidth, storedHeight, stored), options));
}

// The mean difference of two screenshots in 8-bit levels over the pixels where either shows
// something (not black); -1 when a shot is missing or they differ in size.
double MeanDifference(const Shot& a, const Shot& b, int left, int top, int right, int bottom)
{
    if (!a.Valid() || a.width != b.width || a.height != b.height)
        return -1;
    double sum = 0;
    long pixels = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) {
            uint32_t p = a.Pixel(x, y), q = b.Pixel(x, y);
            if (p == 0 && q == 0)
                continue;
            for (int shift : {16, 8, 0})
                sum += std::abs(int((p >> shift) & 255) - int((q >> shift) & 255));
            pixels++;
        }
    return pixels == 0 ? -1 : sum / (3.0 * pixels);
}

constexpr double DecoderDifference = 2.0;  // mean levels the twins' decodes may differ by

// Upright sizes whose thumbnails are an eighth of the picture, sampled evenly.
constexpr int LongSide = 432, ShortSide = 288;

TEST(UprightPhotos, EveryOrientationShowsAsItsTwinOnTheViewerAndAsAThumbnail)
{
    for (int orientation = 2; orientation <= 8; orientation++) {
        TempFolder folder;
        // Landscape and portrait photographs by turns; "Jpg" names take the library's path.
        bool landscape = orientation % 2 == 0;
        int width = landscape ? LongSide : ShortSide, height = landscape ? ShortSide : LongSide;
        ASSERT_TRUE(WriteTwins(folder / "a.jpg", folder / "b.jpg", width, height, orientation));
        ASSERT_TRUE(WriteTwins(folder / "c.Jpg", folder / "d.Jpg", width, height, orientation));
        std::string script = "idle\nshot browse.png\n";
        for (int i = 0; i < 4; i++)
            script += TapTile(i) + "idle\nshot " + std::to_string(i) + ".png\nkey escape\nidle\n";
        RunResult run = RunProgram({folder.Path()}, script);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::string what = "orientation " + std::to_string(orientation);
        Shot browse = LoadShot(run.Shot("browse.png"));
        for (int twin : {0, 2}) {
            double viewer = MeanDifference(LoadShot(run.Shot(std::to_string(twin) + ".png")),
                                           LoadShot(run.Shot(std::to_string(twin + 1) + ".png")), 0,
                                           0, 240, 320);
            EXPECT_GE(viewer, 0) << what;
            EXPECT_LE(viewer, DecoderDifference) << what << ", viewer, tile " << twin;
            int x0 = TileLeft(twin), y0 = TileTop(twin), x1 = TileLeft(twin + 1);
            // The tiles side by side: shift the second onto the first.
            double sum = 0;
            for (int y = y0; y < y0 + TileSide; y++)
                for (int x = 0; x < TileSide; x++)
                    for (int shift : {16, 8, 0})
                        sum += std::abs(int((browse.Pixel(x0 + x, y) >> shift) & 255) -
                                        int((browse.Pixel(x1 + x, y) >> shift) & 255));
            double thumbnail = sum / (3.0 * TileSide * TileSide);
            EXPECT_LE(thumbnail, DecoderDifference) << what << ", thumbnail, tile " << twin;
        }
    }
}

TEST(UprightPhotos, OnALandscapeScreenEveryOrientationShowsAsItsTwin)
{
    for (int orientation = 2; orientation <= 8; orientation++) {
        TempFolder folder;
        // Portrait photographs too large for the screen are turned to fill it; landscape ones
        // are only fitted.
        bool portrait = orientation % 2 == 0;
        int width = portrait ? 480 : 720, height = portrait ? 720 : 480;
        ASSERT_TRUE(WriteTwins(folder / "a.jpg", folder / "b.jpg", width, height, orientation));
        Shot shots[2];
        for (int i = 0; i < 2; i++) {
            std::string name = i == 0 ? "a.jpg" : "b.jpg";
            RunResult run =
                RunProgram({"--screen", "640x480", folder / name}, "idle\nshot v.png\n");
            ASSERT_EQ(run.exitCode, 0) << run.errors;
            shots[i] = LoadShot(run.Shot("v.png"));
        }
        ASSERT_EQ(shots[0].width, 640);
        double difference = MeanDifference(shots[0], shots[1], 0, 0, 640, 480);
        EXPECT_GE(difference, 0) << "orientation " << orientation;
        EXPECT_LE(difference, DecoderDifference) << "orientation " << orientation;
    }
}

}  // namespace
