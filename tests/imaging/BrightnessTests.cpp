// Brightness: the curve, the recolouring of the published JPEG picture, its exact restore,
// and that nothing is written once the picture is gone or came from the platform decoder.
#include "TestSupport.h"

#include "app/AppState.h"
#include "imaging/Brightness.h"
#include "imaging/JpegPipeline.h"
#include "imaging/Pixels16.h"

namespace {

// Level | entries 0, 64, 128, 192, 248, 255.
const int curveRows[][7] = {
    {0, 0, 57, 103, 135, 154, 155},      {50, 0, 60, 115, 163, 200, 205},
    {95, 0, 63, 126, 189, 243, 250},     {100, 0, 64, 128, 192, 248, 255},
    {105, 5, 68, 131, 194, 248, 255},    {150, 50, 110, 165, 207, 248, 255},
    {200, 100, 157, 191, 207, 248, 255},
};

// The table is read back from appState after a fresh reset for each row, so no level inherits
// anything from the one before it. In a row, column 0 is the level and column k + 1 is the
// expected entry at indexes[k].
TEST(BrightnessCurve, MatchesTheTableEntryByEntry)
{
    const int indexes[] = {0, 64, 128, 192, 248, 255};
    for (const auto& row : curveRows) {
        ResetAppState();
        ApplyBrightness(row[0]);
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(appState.brightnessTable[indexes[k]], row[k + 1])
                << "level " << row[0] << " entry " << indexes[k];
    }
}

TEST(BrightnessCurve, IsTheIdentityAtOneHundred)
{
    // 100 is the neutral level: each entry maps to itself, so a picture at this level keeps its
    // own colours.
    uint8_t table[256];
    BuildBrightnessTable(100, table);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(table[i], i);
}

// The curve dips by one at a few places: from one to eight times, at 192 or above, for levels
// 0 to 75; once, from 116 to 117, at level 200; nowhere between.
TEST(BrightnessCurve, DipsOnlyWhereTheFormulasMakeIt)
{
    for (int level = 0; level <= 200; level += 5) {
        uint8_t table[256];
        BuildBrightnessTable(level, table);
        int dips = 0;
        for (int i = 1; i < 256; i++) {
            // The sum is an int, so 255 + 1 does not wrap. An entry may fall below its neighbour
            // by one at the most; a larger drop ends the test.
            ASSERT_GE(table[i] + 1, table[i - 1]) << "level " << level << " at " << i;
            if (table[i] < table[i - 1]) {
                dips++;
                // Above 75 the only dip allowed is at index 117 of level 200. For the levels from
                // 80 to 195 the compared value is -1, which never equals 117, so a dip anywhere
                // fails.
                if (level <= 75)
                    EXPECT_GE(i, 192) << "level " << level;
                else
                    EXPECT_EQ(level == 200 ? i : -1, 117) << "level " << level;
            }
        }
        if (level <= 75) {
            EXPECT_GE(dips, 1) << "level " << level;
            EXPECT_LE(dips, 8) << "level " << level;
        } else {
            EXPECT_EQ(dips, level == 200 ? 1 : 0) << "level " << level;
        }
    }
}

class BrightnessPicture : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ResetAppState();
    }
    void TearDown() override
    {
        // Forget first, while the bitmap still exists: the published imagePixels point into its
        // memory. A test that deletes the bitmap itself must set the handle to NoHandle, or it
        // would be deleted twice here.
        ForgetPublishedPicture();
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
        DeviceTest::TearDown();
    }
    // A full-screen JPEG picture decoded as the viewer loads it.
    void LoadJpeg(const std::function<void(int, int, uint8_t*)>& pixel)
    {
        ASSERT_TRUE(WriteJpeg(HostPath("photo.jpg"), 240, 320, JpegKind::Colour, pixel));
        // The tests call the decoder directly, so the flag is set by hand; without it
        // ApplyBrightness leaves the pixels alone.
        appState.isJpeg = true;
        bitmap =
            DecodeJpegFile(DevicePath("photo.jpg").c_str(), LoadPurpose::Viewer, FitWholeSteps);
        ASSERT_NE(bitmap, NoHandle);
        ASSERT_TRUE(ViewBitmap(bitmap, &view));
        ASSERT_EQ(appState.pixelCount, 240 * 320);
        // The published pixels are the bitmap's own memory, not a copy, so the view sees each
        // recolouring at once.
        ASSERT_EQ(appState.imagePixels, view.pixels);
        original.assign(view.pixels, view.pixels + appState.pixelCount);
    }
    // Reads through the view, so it may be called only while the bitmap is alive.
    std::vector<uint16_t> Current() const
    {
        return std::vector<uint16_t>(view.pixels, view.pixels + 240 * 320);
    }
    BitmapHandle bitmap = NoHandle;
    BitmapView view;
    std::vector<uint16_t> original;
};

TEST_F(BrightnessPicture, TwoHundredAndBackRestoresTheOriginalExactly)
{
    LoadJpeg([](int x, int y, uint8_t* s) {
        s[0] = uint8_t(x);
        s[1] = uint8_t(y);
        s[2] = uint8_t(x ^ y);
    });
    ApplyBrightness(200);
    std::vector<uint16_t> lighter = Current();
    EXPECT_NE(lighter, original);
    // Every pixel is the table's value for its fields.
    uint8_t table[256];
    BuildBrightnessTable(200, table);
    for (size_t k = 0; k < original.size(); k++) {
        uint16_t p = original[k];
        // The masks put each field in the high bits of a byte with zeros below, so full red (31)
        // looks up entry 248, not 255.
        ASSERT_EQ(lighter[k], PackRgb565(table[(p >> 8) & 0xF8], table[(p >> 3) & 0xFC],
                                         table[(p & 0x1F) << 3]));
    }
    // Recolouring loses colours: at level 200 the entries 128 to 192 span only 191 to 207, so nine
    // 5-bit reds become three. An exact return at 100 is possible only if each level starts from
    // the kept base pixels, not from the last result.
    ApplyBrightness(0);
    ApplyBrightness(100);
    EXPECT_EQ(Current(), original);
}

TEST_F(BrightnessPicture, BlackAndRedAtTheEnds)
{
    LoadJpeg([](int x, int, uint8_t* s) {
        bool red = x >= 120;
        s[0] = red ? 255 : 0;
        s[1] = 0;
        s[2] = 0;
    });
    ApplyBrightness(200);
    // Both samples lie 80 pixels from the colour edge at x = 120, clear of JPEG blur. Black takes
    // entry 0, which is 100 at level 200: 100 >> 3 is 12 for red and blue, 100 >> 2 is 25 for
    // green.
    uint16_t black = view.At(40, 160);
    EXPECT_EQ(Red5(black), 12);
    EXPECT_EQ(Green6(black), 25);
    EXPECT_EQ(Blue5(black), 12);
    ApplyBrightness(0);
    EXPECT_EQ(Red5(view.At(200, 160)), 19);  // full red, 248, becomes 154
}

TEST_F(BrightnessPicture, PlatformPicturesAreLeftAlone)
{
    LoadJpeg([](int, int, uint8_t* s) { s[0] = s[1] = s[2] = 90; });
    appState.isJpeg = false;
    ApplyBrightness(200);
    EXPECT_EQ(Current(), original);
    // The table is rebuilt even when no pixel is written, so the level is ready for the next JPEG.
    EXPECT_EQ(appState.brightnessTable[0], 100);
    appState.isJpeg = true;
    ApplyBrightness(200);
    EXPECT_NE(Current(), original);
}

TEST_F(BrightnessPicture, NothingIsWrittenOnceThePictureIsForgotten)
{
    LoadJpeg([](int, int, uint8_t* s) { s[0] = s[1] = s[2] = 90; });
    ForgetPublishedPicture();
    EXPECT_EQ(appState.basePixels, nullptr);
    EXPECT_EQ(appState.imagePixels, nullptr);
    EXPECT_EQ(appState.pixelCount, 0);
    // The bitmap itself is still alive here, so its pixels can be compared to show that nothing
    // was written.
    ApplyBrightness(200);
    EXPECT_EQ(Current(), original);
}

// A bitmap deleted without telling brightness is not written either: the stale handle gives
// the picture away as gone.
TEST_F(BrightnessPicture, ADeletedBitmapIsNeverWritten)
{
    LoadJpeg([](int, int, uint8_t* s) { s[0] = s[1] = s[2] = 90; });
    ASSERT_TRUE(DeleteDrawingObject(bitmap));
    bitmap = NoHandle;
    ApplyBrightness(200);
    // ApplyBrightness itself clears the pointers when it finds the handle stale. The pixels are
    // not compared, since the view now points to memory that has been released.
    EXPECT_EQ(appState.imagePixels, nullptr);
    EXPECT_EQ(appState.basePixels, nullptr);
}

TEST_F(BrightnessPicture, AFailedFullDecodeForgetsThePicture)
{
    LoadJpeg([](int, int, uint8_t* s) { s[0] = s[1] = s[2] = 90; });
    FILE* damaged = fopen(HostPath("damaged.jpg").c_str(), "wb");
    ASSERT_NE(damaged, nullptr);
    // The start-of-image marker is valid, so the file passes for a JPEG until the text after the
    // frame marker is read as a header.
    fputs("\xFF\xD8\xFF\xC0 this is no frame header", damaged);
    fclose(damaged);
    EXPECT_EQ(DecodeJpegFile(DevicePath("damaged.jpg").c_str(), LoadPurpose::Viewer, FitWholeSteps),
              NoHandle);
    EXPECT_EQ(appState.basePixels, nullptr);
    EXPECT_EQ(appState.imagePixels, nullptr);
    // isJpeg is still true from LoadJpeg, so it is the cleared pointers that keep the first bitmap
    // unchanged.
    ApplyBrightness(200);
    EXPECT_EQ(Current(), original);
}

TEST_F(BrightnessPicture, ThumbnailsLeaveThePublishedPictureAlone)
{
    LoadJpeg([](int, int, uint8_t* s) { s[0] = s[1] = s[2] = 90; });
    // Kept to show that the thumbnail decode neither replaces nor reallocates the base copy, which
    // the open picture still needs for its next change of level.
    uint16_t* base = appState.basePixels;
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("small.jpg"), 300, 200));
    BitmapHandle thumbnail =
        DecodeJpegFile(DevicePath("small.jpg").c_str(), LoadPurpose::Thumbnail, FitWholeSteps);
    EXPECT_NE(thumbnail, NoHandle);
    DeleteDrawingObject(thumbnail);
    EXPECT_EQ(appState.basePixels, base);
    EXPECT_EQ(appState.imagePixels, view.pixels);
    EXPECT_EQ(appState.pixelCount, 240 * 320);
}

}  // namespace
