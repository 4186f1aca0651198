// The viewer page end to end: the real program in the headless host opens real pictures from a
// temporary device root, and its screenshots are checked pixel by pixel. PNG pictures carry a
// pattern whose every pixel is exact in RGB565, so a screen pixel names the picture pixel it
// shows; JPEG colours are approximate and are only told apart.
#include "tests/e2e/Harness.h"
#include "tools/encoders/Encoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Black = 0x000000;

// A colour for picture pixel (x, y), exact in RGB565 and never black.
uint32_t Pattern(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return ShotColour(static_cast<uint16_t>(h | 1));
}

constexpr uint32_t Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, White = 0xFFFFFF;

std::string Script(std::initializer_list<std::string> lines)
{
    std::string script = "idle\n";  // thumbnails made first, so every run is the same
    for (const std::string& line : lines)
        script += line + "\n";
    return script;
}

// The tap that opens entry `index` of the root folder's first page.
std::string TapEntry(int index)
{
    return "tap " + std::to_string(TileLeft(index) + 30) + " " +
           std::to_string(TileTop(index) + 30);
}

std::string Keys(const std::string& key, int times)
{
    std::string lines;
    for (int i = 0; i < times; i++)
        lines += (i ? "\n" : "") + ("key " + key);
    return lines;
}

typedef std::function<uint32_t(int x, int y)> Expected;

// Pixels of [left, right) x [top, bottom) unlike expected(x, y), leaving out the button corner
// when `skipButtons`.
int Mismatches(const Shot& shot, int left, int top, int right, int bottom, const Expected& expected,
               bool skipButtons = false)
{
    int count = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            if (!(skipButtons && x >= 200 && y >= 300) && shot.Pixel(x, y) != expected(x, y))
                count++;
    return count;
}

Expected Solid(uint32_t colour)
{
    return [colour](int, int) { return colour; };
}

// The picture at 1/1 with its pixel (sourceX, sourceY) at (left, top); enlarged `factor` times.
Expected Placed(int left, int top, int sourceX, int sourceY, int factor = 1)
{
    return [=](int x, int y) {
        return Pattern(sourceX + (x - left) / factor, sourceY + (y - top) / factor);
    };
}

std::vector<uint32_t> Block(const Shot& shot, int left, int top)
{
    std::vector<uint32_t> block;
    for (int y = top; y < top + 20; y++)
        for (int x = left; x < left + 20; x++)
            block.push_back(shot.Pixel(x, y));
    return block;
}

// The JPEG colours, told apart roughly.
char Hue(uint32_t rgb)
{
    int r = rgb >> 16, g = (rgb >> 8) & 255, b = rgb & 255;
    if (r > 200 && g > 200 && b > 200)
        return 'w';
    if (r > 200 && g < 60 && b < 60)
        return 'r';
    if (g > 200 && r < 60 && b < 60)
        return 'g';
    if (b > 200 && r < 60 && g < 60)
        return 'b';
    return rgb == 0 ? 'k' : '?';
}

// Black and `colour` in a GIF87a palette, every pixel `colour`.
bool WriteSolidGif(const std::string& path, int width, int height, uint32_t colour)
{
    return WriteEncodedFile(path, EncodeSolidGif(width, height, colour));
}

class ViewerEndToEnd : public ::testing::Test {
protected:
    // Runs the script on the device root and loads the named shots.
    void Run(const std::string& script, std::initializer_list<const char*> shotNames)
    {
        run = RunProgram({root.Path()}, script);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        for (const char* name : shotNames) {
            shots.push_back(LoadShot(run.Shot(name)));
            ASSERT_TRUE(shots.back().Valid()) << name;
        }
    }
    const Shot& S(int i) const { return shots[i]; }
    // step/ holds sub/, then a red a.jpg, a green b.gif and a blue c.png.
    void MakeStepFolder()
    {
        std::string step = root.MakeFolder("step");
        root.MakeFolder("step/sub");
        ASSERT_TRUE(WriteJpeg(step + "/a.jpg", 100, 80, Red));
        ASSERT_TRUE(WriteSolidGif(step + "/b.gif", 100, 80, Green));
        ASSERT_TRUE(WritePng(step + "/c.png", 100, 80, Blue));
    }

    TempFolder root;
    RunResult run;
    std::vector<Shot> shots;
};

TEST_F(ViewerEndToEnd, SmallPictureAtOneTwoAndFourToOne)
{
    ASSERT_TRUE(WritePng(root / "pic.png", 100, 80, Pattern));
    // At 4/1 a drag takes the pan to its limit (40, 0); the paint would allow (40, 5).
    Run(Script({TapEntry(0), "shot one.png", "key plus", "shot two.png", "key plus",
                "shot four.png", "down 200 200", "move 0 0", "up 0 0", "shot panned.png",
                "key minus", "key minus", "key space", "shot slideshow.png"}),
        {"one.png", "two.png", "four.png", "panned.png", "slideshow.png"});

    // 1/1: copied to (70, 110) with black bands around it.
    EXPECT_EQ(Mismatches(S(0), 70, 110, 170, 190, Placed(70, 110, 0, 0)), 0);
    EXPECT_TRUE(S(0).AllOf(Black, 0, 0, 240, 110));
    EXPECT_EQ(Mismatches(S(0), 0, 190, 240, 320, Solid(Black), true), 0);
    EXPECT_TRUE(S(0).AllOf(Black, 0, 110, 70, 190));
    EXPECT_TRUE(S(0).AllOf(Black, 170, 110, 240, 190));
    // The cross at the right, the two windows left of it; alone at the right in a slideshow.
    EXPECT_EQ(Block(S(0), 200, 300), Block(S(4), 220, 300));
    EXPECT_NE(Block(S(0), 220, 300), Block(S(0), 200, 300));
    EXPECT_FALSE(S(0).AllOf(Black, 220, 300, 240, 320));
    EXPECT_TRUE(S(4).AllOf(Black, 200, 300, 220, 320));
    EXPECT_EQ(Mismatches(S(4), 70, 110, 170, 190, Placed(70, 110, 0, 0)), 0);

    // 2/1: 200x160, stretched to (20, 70).
    EXPECT_EQ(Mismatches(S(1), 20, 70, 220, 230, Placed(20, 70, 0, 0, 2)), 0);
    EXPECT_TRUE(S(1).AllOf(Black, 0, 0, 240, 70));
    EXPECT_TRUE(S(1).AllOf(Black, 0, 70, 20, 230));
    EXPECT_TRUE(S(1).AllOf(Black, 220, 70, 240, 230));
    EXPECT_EQ(Mismatches(S(1), 0, 230, 240, 320, Solid(Black), true), 0);

    // 4/1: larger; the 60x80 source from the pan fills the client area.
    EXPECT_EQ(Mismatches(S(2), 0, 0, 240, 320, Placed(0, 0, 0, 0, 4), true), 0);
    EXPECT_EQ(Mismatches(S(3), 0, 0, 240, 320, Placed(0, 0, 40, 0, 4), true), 0);
    EXPECT_EQ(Block(S(3), 220, 300), Block(S(0), 220, 300));
}

TEST_F(ViewerEndToEnd, WidePictureAtOneToOne)
{
    ASSERT_TRUE(WritePng(root / "wide.png", 300, 200, Pattern));
    Run(Script({TapEntry(0), "shot start.png", "down 200 100", "move 100 100", "shot dragging.png",
                "up 100 100", "shot panned.png"}),
        {"start.png", "dragging.png", "panned.png"});

    EXPECT_EQ(Mismatches(S(0), 0, 50, 240, 250, Placed(0, 50, 0, 0)), 0);
    EXPECT_TRUE(S(0).AllOf(Black, 0, 0, 240, 50));
    EXPECT_EQ(Mismatches(S(0), 0, 250, 240, 320, Solid(Black), true), 0);

    // The drag asks for panX 100; the limit is 300 - 240 = 60. No buttons while dragging.
    EXPECT_EQ(Mismatches(S(1), 0, 50, 240, 250, Placed(0, 50, 60, 0)), 0);
    EXPECT_TRUE(S(1).AllOf(Black, 0, 250, 240, 320));
    EXPECT_EQ(Mismatches(S(2), 0, 50, 240, 250, Placed(0, 50, 60, 0)), 0);
    EXPECT_EQ(Block(S(2), 220, 300), Block(S(0), 220, 300));
    EXPECT_EQ(Mismatches(S(2), 0, 250, 240, 320, Solid(Black), true), 0);
}

TEST_F(ViewerEndToEnd, PictureJustTallerThanTheRowAboveTheButtons)
{
    // 240x310 counts as larger. A drag cannot pan it at 1/1 (310 < 320), but one made at 2/1
    // leaves panY 150 behind, which the paint at 1/1 brings to its own limit, 10.
    ASSERT_TRUE(WritePng(root / "tall.png", 240, 310, Pattern));
    Run(Script({TapEntry(0), "shot start.png", "down 100 200", "move 100 100", "up 100 100",
                "shot undragged.png", "key plus", "down 100 299", "move 100 0", "up 100 0",
                "key minus", "shot limited.png"}),
        {"start.png", "undragged.png", "limited.png"});

    EXPECT_EQ(Mismatches(S(0), 0, 0, 240, 300, Placed(0, 0, 0, 0)), 0);
    EXPECT_EQ(Mismatches(S(0), 0, 310, 240, 320, Solid(Black), true), 0);
    EXPECT_EQ(Mismatches(S(1), 0, 0, 240, 300, Placed(0, 0, 0, 0)), 0);
    EXPECT_EQ(Mismatches(S(2), 0, 0, 240, 300, Placed(0, 0, 0, 10)), 0);
    // The picture's last row ends at 300: the bottom row is black up to the buttons.
    EXPECT_TRUE(S(2).AllOf(Black, 0, 300, 200, 320));
}

TEST_F(ViewerEndToEnd, PanIsTruncatedToTheZoomDenominator)
{
    // A drag by 7 pixels gives pan (7, 7), which 1/1 keeps; at 1/2 the paint makes it (6, 6).
    // Each screen pixel then samples the second pixel of its 2x2 block: screen (0, 0) shows
    // (7, 7), where an untruncated pan would show (8, 8).
    ASSERT_TRUE(WritePng(root / "big.png", 1000, 1000, Pattern));
    Run(Script({TapEntry(0), "down 100 100", "move 93 93", "up 93 93", "shot one.png", "key minus",
                "shot half.png"}),
        {"one.png", "half.png"});
    EXPECT_EQ(Mismatches(S(0), 0, 0, 240, 300, Placed(0, 0, 7, 7)), 0);
    EXPECT_EQ(Mismatches(S(1), 0, 0, 240, 300,
                         [](int x, int y) { return Pattern(7 + 2 * x, 7 + 2 * y); }),
              0);
}

TEST_F(ViewerEndToEnd, UpAndDownStepThroughThePicturesOfAFolder)
{
    ASSERT_NO_FATAL_FAILURE(MakeStepFolder());
    // [parent, sub, a.jpg, b.gif, c.png]: a.jpg is the third tile.
    Run(Script({TapEntry(0), "idle", TapEntry(2), "shot a.png", "key up", "shot up.png", "key down",
                "shot b.png", "key down", "shot c.png", "key down", "shot end.png", "key up",
                "shot back.png"}),
        {"a.png", "up.png", "b.png", "c.png", "end.png", "back.png"});
    EXPECT_EQ(Hue(S(0).Pixel(120, 150)), 'r');
    EXPECT_EQ(Hue(S(1).Pixel(120, 150)), 'r');
    EXPECT_EQ(S(2).Pixel(120, 150), Green);
    EXPECT_EQ(S(3).Pixel(120, 150), Blue);
    EXPECT_EQ(S(4).Pixel(120, 150), Blue);
    EXPECT_EQ(S(5).Pixel(120, 150), Green);
    EXPECT_TRUE(S(3).AllOf(Blue, 70, 110, 170, 190));
}

TEST_F(ViewerEndToEnd, SlideshowMovesEveryFourSecondsAndWraps)
{
    ASSERT_NO_FATAL_FAILURE(MakeStepFolder());
    // The 16th tick after the start comes between 3750 and 4000 ms later; the shots are taken
    // 3700 ms and 4100 ms after it, then every 4000 ms.
    Run(Script({TapEntry(0), "idle", TapEntry(3), "key space", "shot start.png", "wait 3700",
                "shot early.png", "wait 400", "shot c.png", "wait 4000", "shot a.png", "wait 4000",
                "shot b.png", "key escape", "shot stopped.png", "wait 8000", "shot still.png"}),
        {"start.png", "early.png", "c.png", "a.png", "b.png", "stopped.png", "still.png"});
    EXPECT_EQ(S(0).Pixel(120, 150), Green);
    EXPECT_EQ(S(1).Pixel(120, 150), Green);
    EXPECT_EQ(S(2).Pixel(120, 150), Blue);
    EXPECT_EQ(Hue(S(3).Pixel(120, 150)), 'r');
    EXPECT_EQ(S(4).Pixel(120, 150), Green);
    // Escape first ends the slideshow: the page stays, with both buttons, and stays put.
    EXPECT_EQ(S(5).Pixel(120, 150), Green);
    EXPECT_EQ(Block(S(5), 200, 300), Block(S(0), 220, 300));
    EXPECT_EQ(S(6).Pixel(120, 150), Green);
}

TEST_F(ViewerEndToEnd, ZoomStopsAtFourToOneAndAtOneTwentyFourth)
{
    ASSERT_TRUE(WritePng(root / "pic.png", 960, 960, Pattern));
    Run(Script({TapEntry(0), "key plus", "key plus", "shot four.png", "key plus",
                "shot four-again.png", "key minus", "key minus", Keys("minus", 7),
                "shot smallest.png", "key minus", "shot smallest-again.png"}),
        {"four.png", "four-again.png", "smallest.png", "smallest-again.png"});
    EXPECT_EQ(Mismatches(S(0), 0, 0, 240, 320, Placed(0, 0, 0, 0, 4), true), 0);
    EXPECT_EQ(Mismatches(S(1), 0, 0, 240, 320, Placed(0, 0, 0, 0, 4), true), 0);
    // 1/24: 40x40 at (100, 130), each pixel the middle of its 24x24 block.
    auto reduced = [](int x, int y) { return Pattern(24 * (x - 100) + 12, 24 * (y - 130) + 12); };
    for (int i : {2, 3}) {
        EXPECT_EQ(Mismatches(S(i), 100, 130, 140, 170, reduced), 0);
        EXPECT_TRUE(S(i).AllOf(Black, 0, 0, 240, 130));
        EXPECT_TRUE(S(i).AllOf(Black, 0, 130, 100, 170));
        EXPECT_TRUE(S(i).AllOf(Black, 140, 130, 240, 170));
        EXPECT_EQ(Mismatches(S(i), 0, 170, 240, 320, Solid(Black), true), 0);
    }
}

TEST_F(ViewerEndToEnd, BrightnessChangesTheJpegAndComesBackExactly)
{
    ASSERT_TRUE(WriteJpeg(root / "a.jpg", 100, 80, 0x808080));
    ASSERT_TRUE(WritePng(root / "b.png", 100, 80, Pattern));
    Run(Script({TapEntry(0), "shot neutral.png", Keys("lighter", 20), "shot lightest.png",
                "key lighter", "shot lightest-again.png", "key neutral", "shot restored.png",
                Keys("darker", 20), "shot darkest.png", "key darker", "shot darkest-again.png",
                "key down", "shot png.png", "key up", "shot darkest-reloaded.png"}),
        {"neutral.png", "lightest.png", "lightest-again.png", "restored.png", "darkest.png",
         "darkest-again.png", "png.png", "darkest-reloaded.png"});
    auto green = [](uint32_t rgb) { return static_cast<int>((rgb >> 8) & 255); };
    int neutral = green(S(0).Pixel(120, 150));
    ASSERT_GT(neutral, 110);
    ASSERT_LT(neutral, 146);
    // Level 200 takes 128 to 191, level 0 takes it to 103, before packing.
    EXPECT_GT(green(S(1).Pixel(120, 150)), neutral + 40);
    EXPECT_LT(green(S(4).Pixel(120, 150)), neutral - 15);
    EXPECT_EQ(Mismatches(S(2), 0, 0, 240, 320, [&](int x, int y) { return S(1).Pixel(x, y); }), 0);
    EXPECT_EQ(Mismatches(S(3), 0, 0, 240, 320, [&](int x, int y) { return S(0).Pixel(x, y); }), 0);
    EXPECT_EQ(Mismatches(S(5), 0, 0, 240, 320, [&](int x, int y) { return S(4).Pixel(x, y); }), 0);
    // A PNG is left alone; the level applies to the next JPEG loaded.
    EXPECT_EQ(Mismatches(S(6), 70, 110, 170, 190, Placed(70, 110, 0, 0)), 0);
    EXPECT_EQ(Mismatches(S(7), 0, 0, 240, 320, [&](int x, int y) { return S(4).Pixel(x, y); }), 0);
}

TEST_F(ViewerEndToEnd, FitModeCycleReloadsThePictureAtTheSameZoom)
{
    // 1200x1600 in four quadrants. Fit mode 2 shows 240x320, 0 shows 600x800, 1 shows 200x266.
    ASSERT_TRUE(WriteJpeg(root / "q.jpg", 1200, 1600, [](int x, int y) {
        return x < 600 ? (y < 800 ? Red : Blue) : (y < 800 ? Green : White);
    }));
    Run(Script({TapEntry(0), "shot fit2.png", "key minus", "shot fit2-half.png", "key fit",
                "shot fit0.png", "down 100 100", "move 0 0", "up 0 0", "shot fit0-panned.png",
                "key fit", "shot fit1.png", "key fit", "shot fit2-again.png", "key fit",
                "shot fit0-again.png"}),
        {"fit2.png", "fit2-half.png", "fit0.png", "fit0-panned.png", "fit1.png", "fit2-again.png",
         "fit0-again.png"});
    auto quadrants = [](const Shot& shot, int left, int top, int width, int height) {
        std::string hues;
        for (int qy : {1, 3})
            for (int qx : {1, 3})
                hues += Hue(shot.Pixel(left + width * qx / 4, top + height * qy / 4));
        return hues;
    };
    EXPECT_EQ(quadrants(S(0), 0, 0, 240, 320), "rgbw");
    // At 1/2 the 240x320 bitmap is 120x160 at (60, 70).
    EXPECT_EQ(quadrants(S(1), 60, 70, 120, 160), "rgbw");
    EXPECT_TRUE(S(1).AllOf(Black, 0, 0, 240, 70));
    EXPECT_TRUE(S(1).AllOf(Black, 0, 70, 60, 230));
    // Fit mode 0 at 1/2: 300x400 on screen, larger, from pan (0, 0): the quadrants meet at
    // (150, 200).
    EXPECT_EQ(Hue(S(2).Pixel(75, 100)), 'r');
    EXPECT_EQ(Hue(S(2).Pixel(225, 100)), 'g');
    EXPECT_EQ(Hue(S(2).Pixel(75, 250)), 'b');
    EXPECT_EQ(Hue(S(2).Pixel(225, 250)), 'w');
    // Panned by (100, 100) picture pixels: the quadrants' meeting point moves to (100, 150).
    EXPECT_EQ(Hue(S(3).Pixel(90, 140)), 'r');
    EXPECT_EQ(Hue(S(3).Pixel(110, 140)), 'g');
    EXPECT_EQ(Hue(S(3).Pixel(90, 160)), 'b');
    EXPECT_EQ(Hue(S(3).Pixel(110, 160)), 'w');
    // Fit mode 1 at 1/2: 100x133 at (70, 83).
    EXPECT_EQ(quadrants(S(4), 70, 83, 100, 133), "rgbw");
    EXPECT_TRUE(S(4).AllOf(Black, 0, 0, 70, 300));
    EXPECT_TRUE(S(4).AllOf(Black, 170, 0, 240, 300));
    EXPECT_EQ(quadrants(S(5), 60, 70, 120, 160), "rgbw");
    // Back in fit mode 0, the pan starts at 0 again.
    EXPECT_EQ(Mismatches(S(6), 0, 0, 240, 320, [&](int x, int y) { return S(2).Pixel(x, y); }), 0);
}

TEST_F(ViewerEndToEnd, ToolButtonTapsAreOnePixelOffTheFaces)
{
    ASSERT_TRUE(WritePng(root / "pic.png", 100, 80, Pattern));
    Run(Script({TapEntry(0), "shot viewer.png", "tap 230 310", "shot browser.png", TapEntry(0),
                "tap 210 310", "shot space.png", "tap 220 310", "shot space-again.png",
                "tap 200 310", "tap 230 300", "shot nothing.png", "tap 210 310", "tap 230 310",
                "shot ended.png", "down 100 100", "move 120 120", "up 230 310",
                "shot drag-ended.png"}),
        {"viewer.png", "browser.png", "space.png", "space-again.png", "nothing.png", "ended.png",
         "drag-ended.png"});
    const Shot& viewer = S(0);
    auto same = [&](const Shot& shot) {
        return Mismatches(shot, 0, 0, 240, 320, [&](int x, int y) { return viewer.Pixel(x, y); });
    };
    // (230, 310): escape, back to the white browser page.
    EXPECT_TRUE(S(1).AllOf(White, 100, 200, 200, 280));
    // (210, 310): space, a slideshow; (220, 310): space again, it ends.
    EXPECT_EQ(Block(S(2), 220, 300), Block(viewer, 200, 300));
    EXPECT_TRUE(S(2).AllOf(Black, 200, 300, 220, 320));
    EXPECT_EQ(same(S(3)), 0);
    // (200, 310) and (230, 300): nothing at all.
    EXPECT_EQ(same(S(4)), 0);
    // In a slideshow the cross's place ends it too, without leaving the page.
    EXPECT_EQ(same(S(5)), 0);
    // A drag that ends over the buttons only ends the drag.
    EXPECT_EQ(same(S(6)), 0);
}

TEST_F(ViewerEndToEnd, DraggingAPortraitPicture)
{
    ASSERT_TRUE(WritePng(root / "big.png", 480, 640, Pattern));
    Run(Script({TapEntry(0),      "shot start.png",   "down 100 100",
                "move 300 100",   "shot unmoved.png", "move 40 60",
                "shot moved.png", "up 40 60",         "shot up.png",
                "down 239 299",   "move 0 0",         "shot limit.png",
                "up 0 0",         "key plus",         "shot double.png",
                "down 100 100",   "move 90 100",      "shot double-moved.png",
                "up 90 100",      "down 100 299",     "move 100 0",
                "up 100 0",       "key minus",        "shot paint-limit.png"}),
        {"start.png", "unmoved.png", "moved.png", "up.png", "limit.png", "double.png",
         "double-moved.png", "paint-limit.png"});
    // Pen moved right of its start: the pan stays (0, 0) and nothing is repainted, so the
    // buttons of the last erase repaint are still there.
    EXPECT_EQ(Mismatches(S(1), 0, 0, 240, 320, [&](int x, int y) { return S(0).Pixel(x, y); }), 0);
    // Moved to (40, 60): pan (60, 40), with no buttons drawn over the picture.
    EXPECT_EQ(Mismatches(S(2), 0, 0, 240, 320, Placed(0, 0, 60, 40)), 0);
    EXPECT_EQ(Mismatches(S(3), 0, 0, 240, 320, Placed(0, 0, 60, 40), true), 0);
    EXPECT_EQ(Block(S(3), 220, 300), Block(S(0), 220, 300));
    // The drag limits are 480 - 240 and 640 - 320.
    EXPECT_EQ(Mismatches(S(4), 0, 0, 240, 320, Placed(0, 0, 240, 320)), 0);
    // At 2/1 a pen movement of 10 moves the pan by 10 and the picture by 20 screen pixels.
    EXPECT_EQ(Mismatches(S(5), 0, 0, 240, 300, Placed(0, 0, 240, 320, 2)), 0);
    EXPECT_EQ(Mismatches(S(6), 0, 0, 240, 320, Placed(0, 0, 250, 320, 2)), 0);
    EXPECT_EQ(Mismatches(S(6), 0, 0, 220, 300, [&](int x, int y) { return S(5).Pixel(x + 20, y); }),
              0);
    // A drag at 2/1 reaches panY 480; back at 1/1 the paint limits it to 640 - 300 = 340.
    EXPECT_EQ(Mismatches(S(7), 0, 0, 240, 300, Placed(0, 0, 240, 340)), 0);
    EXPECT_TRUE(S(7).AllOf(Black, 0, 300, 200, 320));
}

TEST_F(ViewerEndToEnd, BottomRowKeepsNothingOfAnEarlierFrame)
{
    // Dragged to its end at 1/1 (panY 80) the picture covers the bottom row; a drag at 2/1
    // leaves panY 180, which the paint at 1/1 brings to 100, so the picture stops at row 300
    // and the row below must be black up to the buttons, with nothing left of the 2/1 frame.
    ASSERT_TRUE(WritePng(root / "tall.png", 240, 400, Pattern));
    Run(Script({TapEntry(0), "down 100 250", "move 100 0", "up 100 0", "shot end.png", "key plus",
                "down 100 200", "move 60 100", "up 60 100", "shot double.png", "key minus",
                "shot back.png"}),
        {"end.png", "double.png", "back.png"});
    EXPECT_EQ(Mismatches(S(0), 0, 0, 240, 320, Placed(0, 0, 0, 80), true), 0);
    EXPECT_FALSE(S(1).AllOf(Black, 120, 300, 200, 320));  // the 2/1 frame drew there
    EXPECT_EQ(Mismatches(S(2), 0, 0, 240, 300, Placed(0, 0, 0, 100)), 0);
    EXPECT_TRUE(S(2).AllOf(Black, 0, 300, 200, 320));
    EXPECT_EQ(Block(S(2), 200, 300), Block(S(0), 200, 300));
    EXPECT_EQ(Block(S(2), 220, 300), Block(S(0), 220, 300));
}

TEST_F(ViewerEndToEnd, UndecodablePicturesShowBlackAndEverythingStillWorks)
{
    ASSERT_TRUE(WriteWholeFile(root / "a-bad.jpg", "\xFF\xD8\xFF\xE0 a JPEG that stops here"));
    ASSERT_TRUE(WriteWholeFile(root / "b-bad.png", "\x89PNG\r\n\x1a\n not really"));
    ASSERT_TRUE(WritePng(root / "c-good.png", 100, 80, Blue));
    Run(Script({TapEntry(0),        "shot bad-jpeg.png",
                "key down",         "shot bad-png.png",
                "key plus",         "key minus",
                "key minus",        "key darker",
                "key lighter",      "key neutral",
                "key fit",          "key space",
                "key space",        "key up",
                "down 100 100",     "move 10 10",
                "up 10 10",         "tap 210 310",
                "tap 210 310",      "key down",
                "key down",         "shot good.png",
                "key up",           "shot bad-again.png",
                "tap 230 310",      "shot browser.png",
                "key fit",          "key fit",
                "shot reopened.png"}),
        {"bad-jpeg.png", "bad-png.png", "good.png", "bad-again.png", "browser.png",
         "reopened.png"});
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(Mismatches(S(i), 0, 0, 240, 320, Solid(Black), true), 0) << i;
        EXPECT_FALSE(S(i).AllOf(Black, 220, 300, 240, 320)) << i;
    }
    // The good picture at the 1/2 left behind by the keys: 50x40 at (95, 130).
    EXPECT_TRUE(S(2).AllOf(Blue, 95, 130, 145, 170));
    EXPECT_EQ(Block(S(2), 220, 300), Block(S(0), 220, 300));
    EXPECT_TRUE(S(4).AllOf(White, 100, 200, 200, 280));
    // Key 197 on the browser page reopened the last picture, the bad one.
    EXPECT_EQ(Mismatches(S(5), 0, 0, 240, 320, Solid(Black), true), 0);
}

}  // namespace
