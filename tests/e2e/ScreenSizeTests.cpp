// The corners of the screen sizes the command line accepts (90 to 4096 wide, 120 to 4096 high):
// both pages, with a folder of pictures, scrolled, dragged, zoomed and stepped through, draw
// without fault. Every picture is one solid colour, exact in 16-bit pixels, so a tile or the
// viewer shows which entry it is.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr int PictureCount = 60;  // more than a page at every corner but the largest
constexpr int PictureSide = 40;   // fits a tile whole, so a thumbnail is the picture itself

// A colour of 5- and 6-bit fields widened the way a screenshot widens them, so it comes back
// exactly; no two entries alike and none white.
uint32_t EntryColour(int i)
{
    uint32_t red = static_cast<uint32_t>(i % 4) * 8 + 4;
    uint32_t green = static_cast<uint32_t>(i / 4 % 4) * 16 + 8;
    uint32_t blue = static_cast<uint32_t>(i / 16 % 4) * 8 + 4;
    return ShotColour(static_cast<uint16_t>(red << 11 | green << 5 | blue));
}

std::string Point(int x, int y)
{
    return std::to_string(x) + " " + std::to_string(y) + "\n";
}

TEST(ScreenSizeTest, CornersOfTheAcceptedRangeDrawBothPages)
{
    TempFolder device;
    for (int i = 0; i < PictureCount; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        ASSERT_TRUE(WritePng(device / name, PictureSide, PictureSide, EntryColour(i)));
    }
    struct Corner {
        int width, height;
    };
    const Corner corners[] = {{90, 120}, {90, 4096}, {4096, 120}, {4096, 4096}, {91, 121}};
    for (const Corner& c : corners) {
        const int w = c.width, h = c.height;
        const int columns = (w - 20) / 70;
        const int tilesPerPage = columns * ((h - 25) / 95);
        const bool scrolls = PictureCount > tilesPerPage;
        const std::string screen = std::to_string(w) + "x" + std::to_string(h);
        std::string script = "idle\nshot first.png\n"
                             "key down\nshot down.png\n"
                             // The down button held, then the knob dragged to the end and back.
                             "down " +
                             Point(w - 5, h - 5) + "wait 1000\nup " + Point(w - 5, h - 5) +
                             "down " + Point(w - 5, 45) + "move " + Point(w - 5, h - 1) +
                             "wait 1000\nmove " + Point(w - 5, 21) + "wait 1000\nup " +
                             Point(w - 5, 21) + "key up\nkey up\nkey up\nidle\n" +
                             // The first tile opened, zoomed both ways, dragged, stepped.
                             "tap 37 57\nshot viewer.png\nkey plus\nkey plus\n"
                             "down 10 10\nmove " +
                             Point(w - 1, h - 1) + "up " + Point(w - 1, h - 1) +
                             "key minus\nkey minus\nkey minus\nkey minus\nkey minus\nkey minus\n"
                             "key down\nkey down\nkey fit\nkey space\nwait 9000\nkey escape\n"
                             "key escape\nshot back.png\n";
        RunResult run = RunProgram({"--screen", screen, device.Path()}, script, 300);
        ASSERT_EQ(run.exitCode, 0) << screen << ": " << run.errors;

        Shot first = LoadShot(run.Shot("first.png"));
        ASSERT_TRUE(first.Valid()) << screen;
        EXPECT_EQ(first.width, w);
        EXPECT_EQ(first.height, h);
        EXPECT_EQ(first.Pixel(37, 57), EntryColour(0)) << screen;
        // One row down when there is more than a page, none otherwise.
        Shot down = LoadShot(run.Shot("down.png"));
        EXPECT_EQ(down.Pixel(37, 57), EntryColour(scrolls ? columns : 0)) << screen;

        // The viewer page: the first picture, whole, in the middle of the space above the
        // tool buttons.
        Shot viewer = LoadShot(run.Shot("viewer.png"));
        ASSERT_TRUE(viewer.Valid()) << screen;
        int left = (w - PictureSide) / 2;
        int top = (h - 20 - PictureSide) / 2;
        EXPECT_TRUE(viewer.AllOf(EntryColour(0), left, top, left + PictureSide, top + PictureSide))
            << screen;
        EXPECT_EQ(viewer.Pixel(left - 1, top - 1), 0u) << screen;

        // Back on the browser page, at the top again.
        Shot back = LoadShot(run.Shot("back.png"));
        ASSERT_TRUE(back.Valid()) << screen;
        EXPECT_EQ(back.Pixel(37, 57), EntryColour(0)) << screen;
    }
}

}  // namespace
