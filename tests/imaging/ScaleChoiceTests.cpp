// The two-stage scale choice on a 240 x 320 screen, as pure functions and through the real
// decode of JPEG files of each size; on a landscape screen and with the EXIF orientation, as
// pure functions.
#include "TestSupport.h"

#include "imaging/JpegPipeline.h"

namespace {

struct ScaleRow {
    int width, height;
    bool thumbnail;
    int fitMode;
    int reduction, scaleDenom;
    int decodedWidth, decodedHeight;
    bool rotated;
    int sampleStep;
    int outWidth, outHeight;  // a side of 0: no bitmap
    int screenWidth = 240, screenHeight = 320;
    int orientation = OrientationUpright;
};

void PrintTo(const ScaleRow& row, std::ostream* out)
{
    *out << row.width << "x" << row.height << (row.thumbnail ? " thumbnail" : " picture")
         << " in fit mode " << static_cast<int>(row.fitMode) << " on " << row.screenWidth << "x"
         << row.screenHeight << ", orientation " << row.orientation;
}

// Width, height, thumbnail, fit mode | reduction, scale_denom, decoded size, rotated,
// sampleStep, bitmap size.
const ScaleRow scaleRows[] = {
    {1600, 1200, true, 1, 30, 8, 200, 150, false, 59, 54, 40},
    {640, 480, true, 1, 12, 8, 80, 60, false, 24, 53, 40},
    {55, 20, true, 1, 2, 2, 28, 10, false, 16, 28, 10},
    {1600, 1200, false, 2, 5, 2, 800, 600, true, 40, 240, 320},
    {1600, 1200, false, 1, 5, 2, 800, 600, true, 48, 200, 266},
    {1600, 1200, false, 0, 1, 1, 1600, 1200, true, 32, 600, 800},
    {1200, 1600, false, 0, 1, 1, 1200, 1600, false, 32, 600, 800},
    {2048, 1536, false, 2, 7, 2, 1024, 768, true, 52, 236, 315},
    {2048, 1536, false, 1, 7, 2, 1024, 768, true, 64, 192, 256},
    {640, 480, false, 1, 2, 1, 640, 480, true, 32, 240, 320},
    {640, 480, false, 2, 2, 1, 640, 480, true, 32, 240, 320},
    {320, 240, false, 0, 1, 1, 320, 240, true, 16, 240, 320},
    {100, 80, false, 0, 1, 1, 100, 80, false, 16, 100, 80},
    {100, 80, false, 1, 1, 1, 100, 80, false, 16, 100, 80},
    {100, 80, false, 2, 1, 1, 100, 80, false, 16, 100, 80},
    {800, 1000, false, 0, 1, 1, 800, 1000, false, 16, 800, 1000},
    {800, 1001, false, 0, 1, 1, 800, 1001, false, 32, 400, 500},
    {2000, 10, true, 1, 37, 8, 250, 2, false, 73, 54, 0},
    // A square picture larger than the screen is not turned; one that fits is shown 1:1.
    {400, 400, false, 2, 2, 1, 400, 400, false, 27, 237, 237},
    {400, 400, false, 0, 1, 1, 400, 400, false, 16, 400, 400},
    {200, 150, false, 1, 1, 1, 200, 150, false, 16, 200, 150},
    {200, 150, false, 0, 1, 1, 200, 150, false, 16, 200, 150},
};

// On a landscape screen portrait pictures that do not fit are turned, landscape ones never;
// a picture whose orientation swaps its sides is chosen for as its upright twin, the
// conversion's turn (on the stored pixels) then swapping the sides back.
const ScaleRow otherRows[] = {
    {1200, 1600, false, 1, 3, 1, 1200, 1600, true, 48, 533, 400, 640, 480},
    {1600, 1200, false, 1, 3, 1, 1600, 1200, false, 48, 533, 400, 640, 480},
    {480, 640, false, 0, 1, 1, 480, 640, true, 16, 640, 480, 640, 480},
    {400, 300, false, 1, 1, 1, 400, 300, false, 16, 400, 300, 640, 480},
    {1600, 1200, true, 1, 30, 8, 200, 150, false, 59, 54, 40, 640, 480},
    // The upright picture is 1200 x 1600: as that one, not turned on the portrait screen.
    {1600, 1200, false, 1, 5, 2, 800, 600, true, 48, 200, 266, 240, 320, OrientationClockwise},
    {1600, 1200, false, 1, 5, 2, 800, 600, true, 48, 200, 266, 240, 320, OrientationTransposed},
    // Landscape upright: turned on the portrait screen, so the stored pixels are not.
    {1200, 1600, false, 1, 5, 2, 600, 800, false, 48, 200, 266, 240, 320, OrientationClockwise},
    {1600, 1200, false, 1, 5, 2, 800, 600, true, 48, 200, 266, 240, 320, OrientationHalfTurn},
    // Portrait upright on a landscape screen: turned, so the stored landscape pixels are not.
    {1600, 1200, false, 1, 3, 1, 1600, 1200, false, 48, 533, 400, 640, 480,
     OrientationAnticlockwise},
    // Thumbnails are converted unturned whatever the orientation.
    {1600, 1200, true, 1, 30, 8, 200, 150, false, 59, 54, 40, 240, 320, OrientationClockwise},
};

// Needs no device fixture, because ChooseScale is given the screen's size as arguments.
class ScaleTable : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(ScaleTable, ChoosesAsTheTableSays)
{
    const ScaleRow& row = GetParam();
    ScalePlan plan =
        ChooseScale(row.width, row.height, PurposeOf(row.thumbnail), FitOf(row.fitMode),
                    row.screenWidth, row.screenHeight, row.orientation);
    EXPECT_EQ(plan.reduction, row.reduction);
    EXPECT_EQ(plan.scaleDenom, row.scaleDenom);
    EXPECT_EQ(plan.decodedWidth, row.decodedWidth);
    EXPECT_EQ(plan.decodedHeight, row.decodedHeight);
    EXPECT_EQ(plan.choice.rotated, row.rotated);
    EXPECT_EQ(plan.choice.sampleStep, row.sampleStep);
    EXPECT_EQ(plan.choice.outWidth, row.outWidth);
    EXPECT_EQ(plan.choice.outHeight, row.outHeight);
}

INSTANTIATE_TEST_SUITE_P(OnA240x320Screen, ScaleTable, ::testing::ValuesIn(scaleRows));
INSTANTIATE_TEST_SUITE_P(OtherScreensAndOrientations, ScaleTable, ::testing::ValuesIn(otherRows));

TEST(ScaleDenom, ThumbnailsTakeTheLargestPowerOfTwoFullPicturesHalfOfIt)
{
    // Indexed by the reduction itself, so entry 0 only fills the place and the loop starts at 1. A
    // reduction of 5 gives 4 for a thumbnail and 2 for a full picture.
    const int thumbnail[] = {1, 1, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    const int full[] = {1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 8};
    for (int reduction = 1; reduction <= 16; reduction++) {
        EXPECT_EQ(ScaleDenomFor(reduction, LoadPurpose::Thumbnail), thumbnail[reduction])
            << reduction;
        EXPECT_EQ(ScaleDenomFor(reduction, LoadPurpose::Viewer), full[reduction]) << reduction;
    }
    // However large the reduction, the denominator stops at 8.
    EXPECT_EQ(ScaleDenomFor(1000, LoadPurpose::Thumbnail), 8);
    EXPECT_EQ(ScaleDenomFor(1000, LoadPurpose::Viewer), 8);
}

// The real decode of a four-quadrant picture of each size: the bitmap's size, and where the
// picture's corners went (a turned picture has its top-right quadrant at the top left).
class ScaleDecode : public DeviceTest, public ::testing::WithParamInterface<ScaleRow> {};

TEST_P(ScaleDecode, BitmapHasTheTableSizeAndTurn)
{
    const ScaleRow& row = GetParam();
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("picture.jpg"), row.width, row.height));
    BitmapHandle bitmap = DecodeJpegFile(DevicePath("picture.jpg").c_str(),
                                         PurposeOf(row.thumbnail), FitOf(row.fitMode));
    // The 2000 x 10 thumbnail ends here: 2 decoded rows * 16 / 73 is 0, so there is no bitmap to
    // view or delete.
    if (row.outWidth == 0 || row.outHeight == 0) {
        EXPECT_EQ(bitmap, NoHandle);
        return;
    }
    ASSERT_NE(bitmap, NoHandle);
    BitmapView view;
    ASSERT_TRUE(ViewBitmap(bitmap, &view));
    EXPECT_EQ(view.width, row.outWidth);
    EXPECT_EQ(view.height, row.outHeight);
    // Rows are padded to an even number of pixels: a 53 pixel wide bitmap has rows of 54.
    EXPECT_EQ(view.rowPixels, RoundUpToEven(row.outWidth));
    const uint16_t red = PackRgb565(255, 0, 0), green = PackRgb565(0, 255, 0);
    const uint16_t blue = PackRgb565(0, 0, 255);
    // JPEG is lossy, so colours match only nearly. Green has six bits against five for red and
    // blue, hence twice the tolerance.
    auto near = [](uint16_t actual, uint16_t expected) {
        return std::abs(Red5(actual) - Red5(expected)) <= 2 &&
               std::abs(Green6(actual) - Green6(expected)) <= 4 &&
               std::abs(Blue5(actual) - Blue5(expected)) <= 2;
    };
    // Sampled an eighth of the way in from each edge, well inside a quadrant and away from the
    // blended borders: columns 30 and 209 of a 240 wide bitmap.
    int left = view.width / 8, right = view.width - 1 - view.width / 8;
    int top = view.height / 8, bottom = view.height - 1 - view.height / 8;
    if (row.rotated) {
        EXPECT_PRED2(near, view.At(left, top), green);
        EXPECT_PRED2(near, view.At(left, bottom), red);
        EXPECT_PRED2(near, view.At(right, top), 0xFFFF);
        EXPECT_PRED2(near, view.At(right, bottom), blue);
    } else {
        EXPECT_PRED2(near, view.At(left, top), red);
        EXPECT_PRED2(near, view.At(right, top), green);
        EXPECT_PRED2(near, view.At(left, bottom), blue);
        EXPECT_PRED2(near, view.At(right, bottom), 0xFFFF);
    }
    DeleteDrawingObject(bitmap);
}

INSTANTIATE_TEST_SUITE_P(OnA240x320Screen, ScaleDecode, ::testing::ValuesIn(scaleRows));

}  // namespace
