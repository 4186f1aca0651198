// The viewer page's drawing, painted into a memory canvas from a pattern bitmap, so every
// pixel names the picture pixel it came from and Marker shows what a paint left alone.
#include "tests/viewer/TestViewerDevice.h"

#include "app/AppState.h"
#include "viewer/ViewerPage.h"

#include <gtest/gtest.h>

namespace {

constexpr Rect Everything = {0, 0, ScreenWidth, ScreenHeight};
constexpr Rect ButtonCorner = {200, 300, 240, 320};
constexpr int CloseFace = 40;
constexpr int SlideshowFace = 120;

class ViewerPaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetViewer();
        appState.browsing = false;
        canvas = MakeCanvas();
    }
    void TearDown() override
    {
        ResetViewer();
        DeleteCanvas(canvas);
    }

    void Show(int width, int height, int zoomIndex, int panX = 0, int panY = 0)
    {
        appState.imageBitmap = MakePatternBitmap(width, height);
        appState.imageWidth = width;
        appState.imageHeight = height;
        appState.zoomIndex = zoomIndex;
        appState.zoomNum = ZoomSteps[zoomIndex].zoomNum;
        appState.zoomDen = ZoomSteps[zoomIndex].zoomDen;
        appState.panX = panX;
        appState.panY = panY;
    }

    std::vector<uint16_t> Paint(bool erase)
    {
        MarkContext(canvas);
        PaintViewerPage(canvas, erase);
        return ReadContext(canvas, 0, 0, ScreenWidth, ScreenHeight);
    }

    // The picture copied at 1/1 with its pixel (sourceX, sourceY) at screen (left, top).
    static PixelSource Copied(int left, int top, int sourceX, int sourceY)
    {
        return [=](int x, int y) { return PatternPixel(sourceX + x - left, sourceY + y - top); };
    }
    // The picture enlarged `factor` times from (sourceX, sourceY) at screen (left, top).
    static PixelSource Enlarged(int left, int top, int factor, int sourceX, int sourceY)
    {
        return [=](int x, int y) {
            return PatternPixel(sourceX + (x - left) / factor, sourceY + (y - top) / factor);
        };
    }

    // The cross at the right, the two windows left of it.
    static void ExpectBothButtons(const std::vector<uint16_t>& screen)
    {
        EXPECT_EQ(Block(screen, 220, 300), ButtonFace(CloseFace));
        EXPECT_EQ(Block(screen, 200, 300), ButtonFace(SlideshowFace));
    }

    ContextHandle canvas = NoHandle;
};

TEST_F(ViewerPaint, SmallPictureIsCopiedCentredAboveTheButtonRow)
{
    Show(100, 80, 2);
    std::vector<uint16_t> screen = Paint(true);
    EXPECT_EQ(Mismatches(screen, {70, 110, 170, 190}, Copied(70, 110, 0, 0)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 0, 240, 110}, Solid(0)), 0);                  // top band
    EXPECT_EQ(Mismatches(screen, {0, 190, 240, 320}, Solid(0), ButtonCorner), 0);  // bottom band
    EXPECT_EQ(Mismatches(screen, {0, 110, 70, 190}, Solid(0)), 0);                 // left band
    EXPECT_EQ(Mismatches(screen, {170, 110, 240, 190}, Solid(0)), 0);              // right band
    ExpectBothButtons(screen);

    // Without erase the borders are left as they were; picture and buttons are drawn.
    screen = Paint(false);
    EXPECT_EQ(Mismatches(screen, {70, 110, 170, 190}, Copied(70, 110, 0, 0)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 0, 240, 300}, Solid(Marker), {70, 110, 170, 190}), 0);
    EXPECT_EQ(Mismatches(screen, {0, 300, 200, 320}, Solid(Marker)), 0);
    ExpectBothButtons(screen);
    EXPECT_EQ(appState.panX, 0);
}

TEST_F(ViewerPaint, SlideshowKeepsTheButtonRowAndDrawsOneFace)
{
    Show(100, 80, 2);
    appState.slideshow = true;
    std::vector<uint16_t> screen = Paint(true);
    EXPECT_EQ(Mismatches(screen, {70, 110, 170, 190}, Copied(70, 110, 0, 0)), 0);
    EXPECT_EQ(Block(screen, 220, 300), ButtonFace(SlideshowFace));
    EXPECT_EQ(Mismatches(screen, {200, 300, 220, 320}, Solid(0)), 0);
}

TEST_F(ViewerPaint, DoubledPictureStillFitsAndIsStretched)
{
    Show(100, 80, 1);
    std::vector<uint16_t> screen = Paint(true);
    EXPECT_EQ(Mismatches(screen, {20, 70, 220, 230}, Enlarged(20, 70, 2, 0, 0)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 0, 240, 70}, Solid(0)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 230, 240, 320}, Solid(0), ButtonCorner), 0);
    EXPECT_EQ(Mismatches(screen, {0, 70, 20, 230}, Solid(0)), 0);
    EXPECT_EQ(Mismatches(screen, {220, 70, 240, 230}, Solid(0)), 0);
}

TEST_F(ViewerPaint, FourTimesIsLargerAndThePanIsLimited)
{
    // maxX = 100 - 60 = 40, maxY = 80 - 75 = 5.
    Show(100, 80, 0, 100, 100);
    std::vector<uint16_t> screen = Paint(true);
    EXPECT_EQ(appState.panX, 40);
    EXPECT_EQ(appState.panY, 5);
    EXPECT_EQ(Mismatches(screen, {0, 0, 240, 300}, Enlarged(0, 0, 4, 40, 5), ButtonCorner), 0);
    // The picture ends at row 300: the bottom row is filled black left of x 120.
    EXPECT_EQ(Mismatches(screen, {0, 300, 120, 320}, Solid(0)), 0);
    ExpectBothButtons(screen);

    // From pan (0, 0) the 60x80 source covers the whole client area, button row included.
    appState.panX = 0;
    appState.panY = 0;
    screen = Paint(true);
    EXPECT_EQ(Mismatches(screen, Everything, Enlarged(0, 0, 4, 0, 0), ButtonCorner), 0);
}

TEST_F(ViewerPaint, WidePictureIsPannedSidewaysOnly)
{
    Show(300, 200, 2, 100, 30);
    std::vector<uint16_t> screen = Paint(true);
    EXPECT_EQ(appState.panX, 60);
    EXPECT_EQ(appState.panY, 0);
    EXPECT_EQ(Mismatches(screen, {0, 50, 240, 250}, Copied(0, 50, 60, 0)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 0, 240, 50}, Solid(0)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 250, 240, 320}, Solid(0), ButtonCorner), 0);

    // A drag repaint: no borders, no buttons drawn over, but the bottom-row fill every time.
    appState.dragging = true;
    screen = Paint(false);
    EXPECT_EQ(Mismatches(screen, {0, 50, 240, 250}, Copied(0, 50, 60, 0)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 0, 240, 50}, Solid(Marker)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 250, 240, 300}, Solid(Marker)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 300, 240, 320}, Solid(0)), 0);

    appState.panX = 30;
    appState.dragging = false;
    screen = Paint(false);
    EXPECT_EQ(appState.panX, 30);
    EXPECT_EQ(Mismatches(screen, {0, 50, 240, 250}, Copied(0, 50, 30, 0)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 300, 120, 320}, Solid(0)), 0);
    ExpectBothButtons(screen);
}

TEST_F(ViewerPaint, PictureTallerThanTheRowAboveButtonsCountsAsLarger)
{
    // 310 > 300: larger, with maxX 0 and maxY 10; the border test still holds (240 <= 240).
    Show(240, 310, 2, 5, 50);
    std::vector<uint16_t> screen = Paint(true);
    EXPECT_EQ(appState.panX, 0);
    EXPECT_EQ(appState.panY, 10);
    EXPECT_EQ(Mismatches(screen, {0, 0, 240, 300}, Copied(0, 0, 0, 10)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 310, 240, 320}, Solid(0), ButtonCorner), 0);  // bottom band
    EXPECT_EQ(Mismatches(screen, {0, 300, 120, 320}, Solid(0)), 0);                // row fill
}

TEST_F(ViewerPaint, PanIsTruncatedToTheDenominatorOnlyBelowOneToOne)
{
    Show(1000, 1000, 3, 7, 7);  // 1/2: maxX = 1000 - 240 * 2 = 520
    Paint(false);
    EXPECT_EQ(appState.panX, 6);
    EXPECT_EQ(appState.panY, 6);
    appState.panX = 600;
    Paint(false);
    EXPECT_EQ(appState.panX, 520);

    Show(1000, 1000, 2, 7, 333);
    Paint(false);
    EXPECT_EQ(appState.panX, 7);
    EXPECT_EQ(appState.panY, 333);
}

TEST_F(ViewerPaint, BottomRowFillReachesTheButtonsOfEachState)
{
    struct Case {
        bool dragging;
        bool slideshow;
        int rightEdge;
    } cases[] = {{false, false, 200}, {true, false, 240}, {false, true, 220}, {true, true, 220}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "dragging " << c.dragging << " slideshow " << c.slideshow);
        ResetViewer();
        appState.browsing = false;
        // panY at maxY (400 - 300): the last row ends 20 pixels above the bottom.
        Show(240, 400, 2, 0, 100);
        appState.dragging = c.dragging;
        appState.slideshow = c.slideshow;
        std::vector<uint16_t> screen = Paint(false);
        EXPECT_EQ(appState.panY, 100);
        EXPECT_EQ(Mismatches(screen, {0, 0, 240, 300}, Copied(0, 0, 0, 100)), 0);
        EXPECT_EQ(Mismatches(screen, {0, 300, c.rightEdge, 320}, Solid(0)), 0);
        if (c.slideshow) {
            EXPECT_EQ(Block(screen, 220, 300), ButtonFace(SlideshowFace));
        } else if (!c.dragging) {
            ExpectBothButtons(screen);  // the fill ends at the first button
        }
    }
}

TEST_F(ViewerPaint, NoPictureShowsBlackWithTheToolButtons)
{
    for (bool erase : {true, false}) {
        std::vector<uint16_t> screen = Paint(erase);
        EXPECT_EQ(Mismatches(screen, Everything, Solid(0), ButtonCorner), 0);
        ExpectBothButtons(screen);
    }
}

TEST_F(ViewerPaint, ButtonStripStaysSelectedSoThePictureCanBeDeleted)
{
    Show(300, 200, 3);
    Paint(true);
    EXPECT_EQ(SelectIntoContext(appState.workSurface, appState.buttonStrip), appState.buttonStrip);
    EXPECT_TRUE(DeleteDrawingObject(appState.imageBitmap));
    appState.imageBitmap = NoHandle;
}

}  // namespace
