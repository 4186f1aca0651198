// The viewer's commands through the real window procedure, on picture files in a temporary
// device folder: stepping, slideshow, zoom, brightness, fit mode, taps and drags.
#include "tests/viewer/TestViewerDevice.h"

#include "app/AppState.h"
#include "browser/BrowserPage.h"
#include "viewer/ViewerCommands.h"

#include <gtest/gtest.h>

namespace {

// Pixel row in the button strip, as ButtonFace takes it; the face covers rows 40 to 59.
constexpr int CloseFace = 40;

// [parent, sub, a.jpg, b.gif, c.png]: red, green and blue 100x80 pictures.
void MakeStepFolder()
{
    // Creates "step" on the way. The parent is entry 0 and this folder entry 1, so the pictures
    // are entries 2, 3 and 4, the indices the tests below rely on.
    MakeFolder("step/sub");
    ASSERT_TRUE(WriteSolidJpeg("step/a.jpg", 100, 80, Red565));
    ASSERT_TRUE(WriteSolidGif("step/b.gif", 100, 80, Green565));
    ASSERT_TRUE(WritePng("step/c.png", 100, 80, Solid(Blue565)));
    ShowFolder(u"\\step");
    ASSERT_EQ(appState.folderList.entryCount, 5);
}

// The colour at the centre of the picture area: 'r', 'g', 'b', 'k' (black) or '?'.
char Shown()
{
    // The picture area is the 300 rows above the 20-pixel button row, so its centre is (120, 150).
    uint16_t p = At(ReadScreen(), 120, 150);
    int red = p >> 11, green = (p >> 5) & 63, blue = p & 31;
    if (red >= 28 && green <= 6 && blue <= 3)
        return 'r';  // the JPEG's red is close, not exact
    if (p == Green565)
        return 'g';
    if (p == Blue565)
        return 'b';
    // A screen still covered with Marker gives '?', so it cannot pass for a black one.
    return p == 0 ? 'k' : '?';
}

// Delivers one timer message directly, so slideshow tests count ticks instead of waiting for real
// time.
void Tick()
{
    SendWindowMessage(appState.mainWindow, MessageTimer, UiTimer, 0);
}

// appState and the device are shared by all tests in the program, so the state is reset on both
// sides of each test.
class ViewerCommands : public ::testing::Test {
protected:
    void SetUp() override { ResetViewer(); }
    void TearDown() override { ResetViewer(); }
};

TEST_F(ViewerCommands, UpAndDownStepThroughThePicturesAndStopAtTheEnds)
{
    MakeStepFolder();
    OpenPicture(2);
    EXPECT_FALSE(appState.browsing);
    EXPECT_EQ(Shown(), 'r');

    // A refused step must not paint at all: the screen is marked before the key, and Repainted
    // then looks for any pixel that is no longer Marker.
    MarkScreen();
    Key(KeyUp);  // entry 1 is a folder
    EXPECT_EQ(appState.viewIndex, 2);
    EXPECT_FALSE(Repainted());

    Key(KeyDown);
    EXPECT_EQ(appState.viewIndex, 3);
    EXPECT_EQ(Shown(), 'g');
    Key(KeyDown);
    EXPECT_EQ(appState.viewIndex, 4);
    EXPECT_EQ(Shown(), 'b');

    MarkScreen();
    Key(KeyDown);  // the last entry: no wrap
    EXPECT_EQ(appState.viewIndex, 4);
    EXPECT_FALSE(Repainted());

    Key(KeyUp);
    EXPECT_EQ(appState.viewIndex, 3);
    EXPECT_EQ(Shown(), 'g');
}

// Starting at entry 3, the steps go to 4, then round to 2, past the parent and the folder, then to
// 3. Every round checks that 15 ticks do nothing and the 16th moves, so the count has to start
// again after each step.
TEST_F(ViewerCommands, SlideshowStepsEverySixteenTicksAndWrapsToTheFirstPicture)
{
    MakeStepFolder();
    OpenPicture(3);
    Key(KeySpace);
    ASSERT_TRUE(appState.slideshow);
    struct Step {
        int viewIndex;
        char colour;
    } steps[] = {{4, 'b'}, {2, 'r'}, {3, 'g'}};
    for (const Step& step : steps) {
        int before = appState.viewIndex;
        for (int tick = 0; tick < 15; tick++)
            Tick();
        EXPECT_EQ(appState.viewIndex, before);
        Tick();
        EXPECT_EQ(appState.viewIndex, step.viewIndex);
        EXPECT_EQ(Shown(), step.colour);
    }
    EXPECT_TRUE(appState.slideshow);
    EXPECT_EQ(Block(ReadScreen(), 220, 300), ButtonFace(120));
}

// A lower index means a larger picture: from 2 (1/1), two presses reach 0 (4/1). Nine presses the
// other way end at 9 (1/24). A press beyond either end changes nothing and does not repaint.
TEST_F(ViewerCommands, ZoomKeysStopAtBothEndsOfTheTable)
{
    MakeStepFolder();
    OpenPicture(4);
    Key(KeyZoomIn);
    Key(KeyZoomIn);
    EXPECT_EQ(appState.zoomIndex, 0);
    EXPECT_EQ(appState.zoomNum, 4);
    EXPECT_EQ(appState.zoomDen, 1);
    MarkScreen();
    Key(KeyZoomIn);
    EXPECT_EQ(appState.zoomIndex, 0);
    EXPECT_FALSE(Repainted());

    Key(KeyZoomOut);
    Key(KeyZoomOut);
    EXPECT_EQ(appState.zoomIndex, 2);
    for (int press = 0; press < 7; press++)
        Key(KeyZoomOut);
    EXPECT_EQ(appState.zoomIndex, 9);
    EXPECT_EQ(appState.zoomNum, 1);
    EXPECT_EQ(appState.zoomDen, 24);
    MarkScreen();
    Key(KeyZoomOut);
    EXPECT_EQ(appState.zoomIndex, 9);
    EXPECT_FALSE(Repainted());
}

// One press is 5 levels, so 20 presses go from 100 to either bound. Unlike zoom, a press at the
// bound still repaints, with the level held where it is.
TEST_F(ViewerCommands, BrightnessRunsFromZeroToTwoHundredAndRepaintsAtTheBounds)
{
    MakeStepFolder();
    OpenPicture(2);  // a JPEG, so the pixels change
    std::vector<uint16_t> original = ReadScreen();
    for (int press = 0; press < 20; press++)
        Key(KeyLighter);
    EXPECT_EQ(appState.brightness, 200);
    uint16_t lighter = At(ReadScreen(), 120, 150);
    // Green is compared because the JPEG's red is already close to its maximum and could hardly
    // show a rise.
    EXPECT_GT((lighter >> 5) & 63, (At(original, 120, 150) >> 5) & 63);
    MarkScreen();
    Key(KeyLighter);
    EXPECT_EQ(appState.brightness, 200);
    EXPECT_TRUE(Repainted());
    EXPECT_EQ(At(ReadScreen(), 120, 150), lighter);

    Key(KeyNeutral);
    EXPECT_EQ(appState.brightness, 100);
    // Exact equality after 21 lighter presses means the level is applied to untouched pixels each
    // time; adjusting the shown pixels again and again would lose detail at the top of the range.
    EXPECT_EQ(ReadScreen(), original);

    for (int press = 0; press < 20; press++)
        Key(KeyDarker);
    EXPECT_EQ(appState.brightness, 0);
    EXPECT_LT(At(ReadScreen(), 120, 150) >> 11, At(original, 120, 150) >> 11);
    MarkScreen();
    Key(KeyDarker);
    EXPECT_EQ(appState.brightness, 0);
    EXPECT_TRUE(Repainted());

    // The level carries over to the next JPEG, and leaves the PNG alone.
    Key(KeyDown);
    // The second press passes the GIF and reaches the PNG at entry 4. Two presses up then return
    // to the JPEG, which must come back dark although it is loaded anew.
    Key(KeyDown);
    EXPECT_EQ(Shown(), 'b');
    Key(KeyUp);
    Key(KeyUp);
    EXPECT_LT(At(ReadScreen(), 120, 150) >> 11, At(original, 120, 150) >> 11);
}

// Brightness keys are ignored here without a repaint. The presses after them build on each other:
// Space turns the slideshow on and it stays on, while the zoom index goes 2, 1, 2, 3, 4, with the
// page repainted each time.
TEST_F(ViewerCommands, OnTheBrowserPageOnlySpaceAndZoomKeysAct)
{
    MakeStepFolder();
    for (int key : {KeyDarker, KeyLighter, KeyNeutral}) {
        MarkScreen();
        Key(key);
        EXPECT_EQ(appState.brightness, 100);
        EXPECT_FALSE(Repainted());
    }
    struct Press {
        int key;
        int slideshow;
        int zoomIndex;
    } presses[] = {{KeySpace, 1, 2},
                   {KeyZoomIn, 1, 1},
                   {KeyZoomOut, 1, 2},
                   {KeyZoomOut, 1, 3},
                   {KeyZoomOut, 1, 4}};
    for (const Press& press : presses) {
        MarkScreen();
        Key(press.key);
        EXPECT_TRUE(appState.browsing);
        EXPECT_EQ(appState.slideshow, press.slideshow);
        EXPECT_EQ(appState.zoomIndex, press.zoomIndex);
        EXPECT_TRUE(Repainted());
    }
}

// A held key's repeat (KeyWasDown) acts again only where each press goes a step further:
// stepping, zoom, darker and lighter. Escape, Space, neutral and the fit mode act once per
// press, on either page, so a held Escape leaves the viewer without also quitting.
TEST_F(ViewerCommands, AHeldKeysRepeatActsOnlyWhereEachPressGoesAStepFurther)
{
    MakeStepFolder();
    // Like Key, but with a repeat count of 1 and the KeyWasDown flag, as the system sends while a
    // key stays down.
    auto HeldKey = [](int code) {
        SendWindowMessage(appState.mainWindow, MessageKeyDown, code, 1 | KeyWasDown);
    };
    OpenPicture(2);
    HeldKey(KeyDown);
    EXPECT_EQ(appState.viewIndex, 3);
    HeldKey(KeyUp);
    EXPECT_EQ(appState.viewIndex, 2);
    HeldKey(KeyZoomOut);
    EXPECT_EQ(appState.zoomIndex, ActualSizeZoomIndex + 1);
    HeldKey(KeyZoomIn);
    EXPECT_EQ(appState.zoomIndex, ActualSizeZoomIndex);
    HeldKey(KeyDarker);
    EXPECT_EQ(appState.brightness, 95);
    HeldKey(KeyLighter);
    // Two repeats take the level from 95 to 105, away from 100, so a neutral key that wrongly
    // acted would show in the next check.
    HeldKey(KeyLighter);
    EXPECT_EQ(appState.brightness, 105);
    HeldKey(KeyNeutral);
    EXPECT_EQ(appState.brightness, 105);
    int fitMode = appState.fitMode;
    HeldKey(KeyFitMode);
    EXPECT_EQ(appState.fitMode, fitMode);
    HeldKey(KeySpace);
    EXPECT_FALSE(appState.slideshow);
    HeldKey(KeyEscape);
    EXPECT_FALSE(appState.browsing);

    // The held Escape above left the viewer open; only this fresh press leaves it. The repeats
    // that follow check the same rule on the browser page, where zoom still repeats.
    Key(KeyEscape);  // a press of its own
    ASSERT_TRUE(appState.browsing);
    HeldKey(KeySpace);
    EXPECT_FALSE(appState.slideshow);
    HeldKey(KeyFitMode);
    EXPECT_TRUE(appState.browsing);
    HeldKey(KeyZoomOut);
    EXPECT_EQ(appState.zoomIndex, ActualSizeZoomIndex + 1);
}

// Level 105 and fit mode 0 are set in the viewer, then zoom index 4 and a slideshow on the browser
// page. OpenPicture must clear the last two and keep the first two.
TEST_F(ViewerCommands, OpeningAPictureResetsZoomAndSlideshowButKeepsBrightnessAndFitMode)
{
    MakeStepFolder();
    OpenPicture(2);
    Key(KeyLighter);
    Key(KeyFitMode);
    Key(KeyEscape);
    ASSERT_TRUE(appState.browsing);
    // Leaving the viewer releases the shown picture, so nothing may read imageBitmap on the
    // browser page.
    EXPECT_EQ(appState.imageBitmap, NoHandle);
    Key(KeyZoomOut);
    Key(KeyZoomOut);
    Key(KeySpace);
    OpenPicture(4);
    EXPECT_EQ(appState.zoomIndex, 2);
    EXPECT_EQ(appState.zoomNum, 1);
    EXPECT_EQ(appState.zoomDen, 1);
    EXPECT_FALSE(appState.slideshow);
    EXPECT_EQ(appState.brightness, 105);
    EXPECT_EQ(appState.fitMode, 0);
    EXPECT_EQ(Shown(), 'b');
}

// The mode starts at 2, so the cycle is 0, 1, 2. The pan is set to 5 by hand each round, because a
// 100x80 picture could not be dragged there, and must be back at 0 after the reload.
TEST_F(ViewerCommands, FitModeCyclesAndReloadsWithoutTouchingTheZoom)
{
    MakeStepFolder();
    OpenPicture(2);
    Key(KeyZoomIn);
    for (int expected : {0, 1, 2}) {
        BitmapHandle before = appState.imageBitmap;
        appState.panX = 5;
        appState.panY = 5;
        Key(KeyFitMode);
        EXPECT_EQ(appState.fitMode, expected);
        // A different handle shows that the picture was really loaded again, not just repainted.
        EXPECT_NE(appState.imageBitmap, before);
        EXPECT_NE(appState.imageBitmap, NoHandle);
        EXPECT_EQ(appState.viewIndex, 2);
        EXPECT_EQ(appState.panX, 0);
        EXPECT_EQ(appState.panY, 0);
        EXPECT_EQ(appState.zoomIndex, 1);
    }
}

TEST_F(ViewerCommands, FitModeKeyOnTheBrowserPageReopensTheLastPicture)
{
    MakeStepFolder();
    // Nothing shown yet: viewIndex 0 is the parent entry, so the key is ignored.
    MarkScreen();
    // The mode stays at 2, so the entry has to be checked before the mode moves on.
    Key(KeyFitMode);
    EXPECT_TRUE(appState.browsing);
    EXPECT_EQ(appState.fitMode, 2);
    EXPECT_FALSE(Repainted());

    OpenPicture(3);
    Key(KeyZoomIn);
    Key(KeySpace);
    Key(KeyEscape);  // ends the slideshow only
    EXPECT_FALSE(appState.browsing);
    EXPECT_FALSE(appState.slideshow);
    Key(KeyEscape);
    ASSERT_TRUE(appState.browsing);
    // Unlike OpenPicture, reopening by the fit-mode key keeps the zoom index and a slideshow
    // started on the browser page; only the mode advances, from 2 to 0.
    Key(KeySpace);
    Key(KeyFitMode);
    EXPECT_FALSE(appState.browsing);
    EXPECT_EQ(appState.viewIndex, 3);
    EXPECT_EQ(appState.fitMode, 0);
    EXPECT_EQ(appState.zoomIndex, 1);
    EXPECT_TRUE(appState.slideshow);
    EXPECT_EQ(appState.imageWidth, 100);

    // An index that names a folder, or no entry at all, of the list now shown.
    for (int index : {1, 40}) {
        // The number of presses varies: in the first round the slideshow still runs and takes the
        // first Escape, in the second one press is enough.
        while (!appState.browsing)
            Key(KeyEscape);
        appState.viewIndex = index;
        Key(KeyFitMode);
        EXPECT_TRUE(appState.browsing);
        EXPECT_EQ(appState.imageBitmap, NoHandle);
        EXPECT_EQ(appState.fitMode, 0);
        // With a picture's index back in place the same key works again, so the refusal depended
        // on the index alone.
        appState.viewIndex = 3;
        Key(KeyFitMode);
        ASSERT_FALSE(appState.browsing);
        // Reopening moved the mode from 0 to 1; it is put back so that the next round's check for
        // 0 holds.
        appState.fitMode = FitActualSize;
    }
}

// The faces are drawn from x 200 and x 220, both from y 300, but they react one pixel further
// right and down. A tap at x 220, the first column of the close face, counts as Space, while x 200
// and y 300 hit nothing.
TEST_F(ViewerCommands, ToolButtonTapsAreOnePixelOffTheFaces)
{
    MakeStepFolder();
    enum Outcome { Escape, Space, Nothing };
    struct Case {
        int x;
        int y;
        Outcome outcome;
    } cases[] = {{230, 310, Escape},
                 {210, 310, Space},
                 {220, 310, Space},
                 {200, 310, Nothing},
                 {230, 300, Nothing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tap at " << c.x << ", " << c.y);
        // Each case needs a fresh viewer, as the Escape case leaves the page and the Space cases
        // start the slideshow.
        ResetViewer();
        OpenPicture(4);
        MarkScreen();
        Tap(c.x, c.y);
        EXPECT_FALSE(appState.dragging);
        EXPECT_EQ(appState.browsing, c.outcome == Escape);
        EXPECT_EQ(appState.slideshow, c.outcome == Space);
        EXPECT_EQ(Repainted(), c.outcome != Nothing);
    }

    // During a slideshow either tool button area ends it.
    for (int x : {230, 210}) {
        ResetViewer();
        OpenPicture(4);
        Key(KeySpace);
        // Escape and Space both only stop a running slideshow, so even the tap on the close button
        // keeps the viewer open.
        Tap(x, 310);
        EXPECT_FALSE(appState.slideshow);
        EXPECT_FALSE(appState.browsing);
    }
}

// The picture is twice the screen in both directions, so at 1/1 it can be dragged both ways. The
// size asserts make sure the fit mode did not shrink it, since every pan value below counts
// full-size pixels.
class ViewerDrag : public ViewerCommands {
protected:
    void SetUp() override
    {
        ResetViewer();
        MakeFolder("drag");
        ASSERT_TRUE(WritePng("drag/big.png", 480, 640, PatternPixel));
        ShowFolder(u"\\drag");
        OpenPicture(1);
        ASSERT_EQ(appState.imageWidth, 480);
        ASSERT_EQ(appState.imageHeight, 640);
    }
};

TEST_F(ViewerDrag, PenMovesThePanByPicturePixelsAndRepaintsOnlyOnChange)
{
    PenDown(100, 100);
    EXPECT_TRUE(appState.dragging);
    EXPECT_EQ(appState.dragAnchorX, 100);
    EXPECT_EQ(appState.dragAnchorY, 100);

    MarkScreen();
    PenMove(300, 100);  // to the right of the start: the pan stays 0
    EXPECT_EQ(appState.panX, 0);
    EXPECT_EQ(appState.panY, 0);
    EXPECT_FALSE(Repainted());

    // The pan grows by the pen's distance from the start: 100 - 40 = 60 and 100 - 60 = 40. The
    // move before would have given -200 across and was held at 0.
    PenMove(40, 60);
    EXPECT_EQ(appState.panX, 60);
    EXPECT_EQ(appState.panY, 40);
    std::vector<uint16_t> screen = ReadScreen();
    EXPECT_EQ(At(screen, 0, 0), PatternPixel(60, 40));
    // A drag repaint draws no buttons: the picture shows through the corner.
    EXPECT_EQ(At(screen, 230, 310), PatternPixel(290, 350));

    PenUp(40, 60);
    EXPECT_FALSE(appState.dragging);
    EXPECT_EQ(Block(ReadScreen(), 220, 300), ButtonFace(CloseFace));
}

TEST_F(ViewerDrag, DragLimitsUseTheFullClientHeight)
{
    // Two drags take the pan as far as it goes: 480 - 240 and 640 - 320.
    PenDown(239, 299);
    PenMove(0, 0);
    PenUp(0, 0);
    // The first drag stops one short across and 21 short down. The second would reach 478 and 598,
    // and is cut to 240 and 320.
    EXPECT_EQ(appState.panX, 239);
    EXPECT_EQ(appState.panY, 299);
    PenDown(239, 299);
    PenMove(0, 0);
    EXPECT_EQ(appState.panX, 240);
    EXPECT_EQ(appState.panY, 320);
    PenUp(0, 0);
    // The paint's own limit is 640 - 300 = 340, so an erase repaint leaves 320 alone.
    EXPECT_EQ(appState.panY, 320);

    // At 2/1 the drag limit is 640 - 160 = 480; back at 1/1 the paint brings it to 340.
    Key(KeyZoomIn);
    // The pan moves one picture pixel for each pen pixel at this zoom too, so a travel of 299 runs
    // into the limit of 480.
    PenDown(100, 299);
    PenMove(100, 0);
    PenUp(100, 0);
    EXPECT_EQ(appState.panY, 480);
    Key(KeyZoomOut);
    EXPECT_EQ(appState.panY, 340);
    std::vector<uint16_t> screen = ReadScreen();
    // With the pan at 340, screen row 299 shows 340 + 299 = 639, the picture's last row. Row 305
    // belongs to the black button row.
    EXPECT_EQ(At(screen, 0, 299), PatternPixel(appState.panX, 639));
    EXPECT_EQ(At(screen, 0, 305), 0);
}

// Ten pen pixels move the pan by 10 picture pixels, which is 20 on the screen. Each picture pixel
// covers two columns, so column x shows 10 + x / 2: columns 2 and 3 both show 11, and row 50 shows
// 25.
TEST_F(ViewerDrag, AtTwoToOneThePictureMovesTwiceAsFarAsThePen)
{
    Key(KeyZoomIn);
    PenDown(100, 100);
    PenMove(90, 100);
    EXPECT_EQ(appState.panX, 10);
    std::vector<uint16_t> screen = ReadScreen();
    for (int x : {0, 1, 2, 3, 100, 239})
        EXPECT_EQ(At(screen, x, 50), PatternPixel(10 + x / 2, 25)) << "x " << x;
    PenUp(90, 100);
}

TEST_F(ViewerDrag, DragEndingOverTheButtonsOnlyEndsTheDrag)
{
    PenDown(100, 100);
    PenMove(120, 120);
    // A tap at this point closes the viewer. Here the pen went down on the picture, so lifting it
    // over the button must only end the drag and bring the buttons back.
    PenUp(230, 310);
    EXPECT_FALSE(appState.dragging);
    EXPECT_FALSE(appState.browsing);
    EXPECT_FALSE(appState.slideshow);
    EXPECT_EQ(Block(ReadScreen(), 220, 300), ButtonFace(CloseFace));
}

// At 1/1 the 200 rows are centred in the 300 above the buttons, so the picture covers rows 50 to
// 249. Marking after the pen goes down shows exactly which parts the drag repaint writes.
TEST_F(ViewerCommands, DragRepaintsLeaveTheBordersAlone)
{
    MakeFolder("wide");
    ASSERT_TRUE(WritePng("wide/wide.png", 300, 200, PatternPixel));
    ShowFolder(u"\\wide");
    OpenPicture(1);
    PenDown(100, 100);
    MarkScreen();
    PenMove(90, 100);
    std::vector<uint16_t> screen = ReadScreen();
    EXPECT_EQ(Mismatches(screen, {0, 50, 240, 250},
                         [](int x, int y) { return PatternPixel(10 + x, y - 50); }),
              0);
    EXPECT_EQ(Mismatches(screen, {0, 0, 240, 50}, Solid(Marker)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 250, 240, 300}, Solid(Marker)), 0);
    EXPECT_EQ(Mismatches(screen, {0, 300, 240, 320}, Solid(0)), 0);  // the row, no buttons
    // Lifting the pen repaints in full, so the border still covered with Marker turns black.
    PenUp(90, 100);
    EXPECT_EQ(Mismatches(ReadScreen(), {0, 0, 240, 50}, Solid(0)), 0);
}

TEST_F(ViewerCommands, UndecodablePictureShowsBlackAndEveryCommandStillWorks)
{
    MakeFolder("broken");
    // The PNG signature followed by plain text: it starts like a picture but cannot be decoded.
    ASSERT_TRUE(WriteBytes("broken/bad.png", "\x89PNG\r\n\x1a\n this is not a picture"));
    ASSERT_TRUE(WritePng("broken/good.png", 100, 80, Solid(Green565)));
    ShowFolder(u"\\broken");
    ASSERT_EQ(appState.folderList.entryCount, 3);

    OpenPicture(1);
    EXPECT_FALSE(appState.browsing);
    EXPECT_EQ(appState.imageBitmap, NoHandle);
    EXPECT_EQ(appState.imageWidth, 0);
    EXPECT_EQ(appState.imageHeight, 0);
    std::vector<uint16_t> screen = ReadScreen();
    // Both tool buttons are left out of the black check, and the right one is compared with its
    // face on its own.
    EXPECT_EQ(Mismatches(screen, {0, 0, 240, 320}, Solid(0), {200, 300, 240, 320}), 0);
    EXPECT_EQ(Block(screen, 220, 300), ButtonFace(CloseFace));

    // Space comes twice to start and stop the slideshow, and KeyUp has no picture before entry 1.
    // With the paired taps below, the run therefore ends in the state it began in.
    for (int key : {KeyZoomIn, KeyZoomOut, KeyDarker, KeyLighter, KeyNeutral, KeyFitMode, KeySpace,
                    KeySpace, KeyUp})
        Key(key);
    PenDown(100, 100);
    PenMove(10, 10);
    PenUp(10, 10);
    Tap(210, 310);
    Tap(210, 310);
    EXPECT_FALSE(appState.browsing);
    EXPECT_FALSE(appState.slideshow);
    EXPECT_EQ(appState.viewIndex, 1);
    // A picture of size 0 leaves no room to pan, so the drag of 90 pixels must not move anything.
    EXPECT_EQ(appState.panX, 0);
    EXPECT_EQ(Mismatches(ReadScreen(), {0, 0, 240, 320}, Solid(0), {200, 300, 240, 320}), 0);

    // The slideshow moves on to the good picture; from there back to the bad one the old
    // size is not kept.
    Key(KeySpace);
    for (int tick = 0; tick < 16; tick++)
        Tick();
    EXPECT_EQ(appState.viewIndex, 2);
    EXPECT_EQ(Shown(), 'g');
    Key(KeySpace);
    Key(KeyUp);
    EXPECT_EQ(appState.imageWidth, 0);
    EXPECT_EQ(Shown(), 'k');
    Tap(230, 310);
    EXPECT_TRUE(appState.browsing);
}

TEST_F(ViewerCommands, SlideshowWithNoPictureLeftInTheListStops)
{
    // Only reachable with a list that lost its pictures under the viewer page.
    MakeFolder("folders/one");
    MakeFolder("folders/two");
    ShowFolder(u"\\folders");
    // The state is set by hand, as there is no picture to open. At 15 the next tick is the
    // sixteenth and looks for a picture; finding none in the whole list, it must end the slideshow
    // but not leave the viewer.
    appState.browsing = false;
    appState.slideshow = true;
    appState.viewIndex = appState.folderList.entryCount - 1;
    appState.slideTicks = 15;
    Tick();
    EXPECT_FALSE(appState.slideshow);
    EXPECT_FALSE(appState.browsing);
    EXPECT_EQ(appState.slideTicks, 0);
}

TEST_F(ViewerCommands, PictureInTheRootFolderOpens)
{
    ASSERT_TRUE(WritePng("root.png", 30, 20, Solid(Blue565)));
    ShowFolder(u"");
    int index = -1;
    // Other tests leave their folders in the device root, so the picture's index is not fixed and
    // is looked up by name.
    for (int i = 0; i < appState.folderList.entryCount; i++)
        if (CompareWideNoCase(appState.folderList.entries[i].fileName, u"root.png") == 0)
            index = i;
    ASSERT_GE(index, 0);
    OpenPicture(index);
    EXPECT_EQ(appState.imageWidth, 30);
    EXPECT_EQ(appState.imageHeight, 20);
    EXPECT_EQ(Shown(), 'b');
}

}  // namespace
