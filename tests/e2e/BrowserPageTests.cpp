// The browser page from the outside: the real program in the headless host on real folders,
// read back from its screenshots. Tiles are told apart by their pictures: every picture file is
// one solid colour, so after `idle` each tile's thumbnail shows which entry it is; a folder
// holding one such picture tells, once entered, which folder it was. The knob is found in the
// button column by its own pixels, taken from a page where it must sit at the top.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t White = 0xFFFFFF;
constexpr int Width = 240;
constexpr int Height = 320;

// A colour for entry i, far from white, black and every other entry's colour even after the
// screen's 16-bit pixels: four levels per channel.
uint32_t EntryColour(int i)
{
    int code = i + 1;
    uint32_t r = (code % 4) * 85;
    uint32_t g = (code / 4 % 4) * 85;
    uint32_t b = (code / 16 % 4) * 85;
    return r << 16 | g << 8 | b;
}

std::string Numbered(const char* prefix, int i, const char* suffix = "")
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d%s", prefix, i, suffix);
    return name;
}

std::vector<uint32_t> Block(const Shot& shot, int left, int top, int width, int height)
{
    std::vector<uint32_t> pixels;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            pixels.push_back(shot.Pixel(x, y));
    return pixels;
}

// The partly visible extra row under the three full rows (y 310 to 319) shows a new thumbnail
// only at the next repaint after the worker made it, and when that is depends on the worker's
// pace: two screens are the same when everything but that strip of the grid is.
constexpr int ExtraRowTop = 25 + 3 * 95;

bool SameScreen(const Shot& a, const Shot& b)
{
    if (!a.Valid() || !b.Valid() || a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if ((y < ExtraRowTop || x >= Width - 20) && a.Pixel(x, y) != b.Pixel(x, y))
                return false;
    return true;
}

// The knob's picture: on a scrolling page at its first tile the knob's top is at y = 40.
std::vector<uint32_t> KnobPicture(const Shot& firstPage)
{
    return Block(firstPage, Width - 20, 40, 20, 20);
}

// The top of the knob in the button column; -1 when it is not there.
int KnobTop(const Shot& shot, const std::vector<uint32_t>& knob)
{
    for (int top = 0; top + 20 <= Height; ++top)
        if (Block(shot, Width - 20, top, 20, 20) == knob)
            return top;
    return -1;
}

class BrowserPageE2e : public ::testing::Test {
protected:
    TempFolder folder;
    std::string root = folder.MakeFolder("device");

    // count folders f00, f01... at the root; with `marked`, each holds one picture of its own
    // colour, so the folder entered can be told from its page.
    void MakeFolders(int count, bool marked)
    {
        for (int i = 0; i < count; ++i) {
            std::string child = folder.MakeFolder("device/" + Numbered("f", i));
            if (marked) {
                ASSERT_TRUE(WritePng(child + "/x.png", 40, 40, EntryColour(i)));
            }
        }
    }
    // count pictures p00.png, p01.png... at the root, each of its own colour.
    void MakePictures(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(WritePng(root + "/" + Numbered("p", i, ".png"), 40, 40, EntryColour(i)));
    }
    RunResult Run(const std::string& script, std::vector<std::string> arguments = {})
    {
        arguments.push_back(root);
        RunResult run = RunProgram(arguments, script);
        EXPECT_FALSE(run.timedOut) << run.errors;
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run;
    }
};

// ----------------------------------------------------------------------------------------------

struct KnobCase {
    int entries;
    std::vector<int> knobTops;  // after 0, 1, 2... presses of the down arrow
};

void PrintTo(const KnobCase& c, std::ostream* out)
{
    *out << c.entries << " entries, knob tops " << ::testing::PrintToString(c.knobTops);
}

class BrowserKnobE2e : public BrowserPageE2e, public ::testing::WithParamInterface<KnobCase> {};

TEST_P(BrowserKnobE2e, DownArrowMovesTheKnobToItsPlaces)
{
    const KnobCase& c = GetParam();
    MakeFolders(c.entries, false);
    std::string script = "shot k0.png\n";
    for (size_t i = 1; i < c.knobTops.size(); ++i)
        script += "key down\nshot k" + std::to_string(i) + ".png\n";
    RunResult run = Run(script);

    Shot first = LoadShot(run.Shot("k0.png"));
    ASSERT_TRUE(first.Valid()) << run.errors;
    std::vector<uint32_t> knob = KnobPicture(first);
    ASSERT_NE(knob, std::vector<uint32_t>(400, White)) << "no knob at the top of the track";
    for (size_t i = 0; i < c.knobTops.size(); ++i) {
        Shot shot = LoadShot(run.Shot("k" + std::to_string(i) + ".png"));
        EXPECT_EQ(KnobTop(shot, knob), c.knobTops[i]) << "after " << i << " presses";
        // The close button, the up and the down button stay where they are drawn.
        EXPECT_EQ(Block(shot, 220, 0, 20, 20), Block(first, 220, 0, 20, 20));
        EXPECT_FALSE(shot.AllOf(White, 220, 20, 240, 40));
        EXPECT_FALSE(shot.AllOf(White, 220, 300, 240, 320));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EntryCounts, BrowserKnobE2e,
    ::testing::Values(KnobCase{13, {40, 184, 280, 280}},  // reaches the bottom
                      KnobCase{14, {40, 142, 245, 245}},  // stops short of it
                      KnobCase{30, {40, 74, 108, 142, 177, 211, 245, 280, 280}}),
    [](const auto& info) { return std::to_string(info.param.entries) + "Entries"; });

// A wheel notch is the Down or Up key: a row a notch, the same screens as the arrow keys give.
TEST_F(BrowserPageE2e, WheelNotchesScrollRowsAsTheArrowKeysDo)
{
    MakePictures(30);
    RunResult run = Run("idle\nshot start.png\n"
                        "wheel down\nwheel down\nidle\nshot wheel2.png\n"
                        "wheel up\nidle\nshot wheel1.png\n"
                        "key up\nidle\nshot key0.png\nkey down\nkey down\nidle\nshot key2.png\n");
    Shot start = LoadShot(run.Shot("start.png"));
    Shot wheel2 = LoadShot(run.Shot("wheel2.png"));
    Shot wheel1 = LoadShot(run.Shot("wheel1.png"));
    Shot key0 = LoadShot(run.Shot("key0.png"));
    Shot key2 = LoadShot(run.Shot("key2.png"));
    ASSERT_TRUE(start.Valid() && wheel2.Valid() && wheel1.Valid() && key0.Valid() && key2.Valid())
        << run.errors;
    EXPECT_TRUE(ColoursNear(TileMiddle(start, 0), EntryColour(0)));
    EXPECT_TRUE(ColoursNear(TileMiddle(wheel2, 0), EntryColour(6)));
    EXPECT_TRUE(ColoursNear(TileMiddle(wheel1, 0), EntryColour(3)));
    EXPECT_TRUE(SameScreen(key0, start));
    EXPECT_TRUE(SameScreen(key2, wheel2));
}

TEST_F(BrowserPageE2e, PenHeldOnTheTrackChasesToTheRowUnderIt)
{
    MakePictures(30);
    RunResult run = Run("idle\nshot start.png\n"
                        "down 230 200\nshot held.png\nwait 250\nwait 250\nshot later.png\n"
                        "up 230 200\n"
                        "key down\nkey down\nkey down\nshot last.png\n"
                        "down 230 290\nmove 230 30\nshot back.png\nup 230 30\n");
    Shot start = LoadShot(run.Shot("start.png"));
    Shot held = LoadShot(run.Shot("held.png"));
    Shot later = LoadShot(run.Shot("later.png"));
    Shot last = LoadShot(run.Shot("last.png"));
    Shot back = LoadShot(run.Shot("back.png"));
    ASSERT_TRUE(start.Valid() && held.Valid() && later.Valid() && last.Valid() && back.Valid());
    std::vector<uint32_t> knob = KnobPicture(start);

    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(ColoursNear(TileMiddle(start, i), EntryColour(i))) << "tile " << i;
    for (int column = 0; column < 3; ++column)  // the partly visible extra row
        EXPECT_FALSE(start.AllOf(White, 5 + 70 * column, 310, 69 + 70 * column, 320)) << column;
    // The down run overshoots to 15, the up run brings it back to 12; later ticks stay there.
    EXPECT_EQ(KnobTop(held, knob), 177);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(ColoursNear(TileMiddle(held, i), EntryColour(12 + i))) << "tile " << i;
    EXPECT_TRUE(SameScreen(held, later));

    // From the last page (21, knob at 280) the pen moved up to y = 30 runs back to the start.
    EXPECT_EQ(KnobTop(last, knob), 280);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(ColoursNear(TileMiddle(last, i), EntryColour(21 + i))) << "tile " << i;
    EXPECT_TRUE(SameScreen(back, start));
}

TEST_F(BrowserPageE2e, HeldButtonsRepeatOnEveryTick)
{
    MakeFolders(30, false);
    RunResult run = Run("wait 1000\nshot d0.png\n"
                        "down 230 310\nshot d1.png\nwait 250\nshot d2.png\nwait 250\nshot d3.png\n"
                        "up 230 310\nshot d4.png\nwait 500\nshot d5.png\n"
                        "down 230 30\nwait 250\nshot u1.png\nup 230 30\nshot u2.png\n");
    Shot d0 = LoadShot(run.Shot("d0.png"));
    ASSERT_TRUE(d0.Valid()) << run.errors;
    std::vector<uint32_t> knob = KnobPicture(d0);
    struct Expected {
        const char* shot;
        int knobTop;
    };
    // 0 (press), 3 and 6 (two ticks), 9 (lifting on the button), still 9; then up: 6, 3.
    const Expected expected[] = {{"d1.png", 40},  {"d2.png", 74},  {"d3.png", 108}, {"d4.png", 142},
                                 {"d5.png", 142}, {"u1.png", 108}, {"u2.png", 74}};
    for (const Expected& e : expected)
        EXPECT_EQ(KnobTop(LoadShot(run.Shot(e.shot)), knob), e.knobTop) << e.shot;
}

// What a tap does on 30 marked folders, seen after some presses of the down arrow.
struct TapCase {
    const char* what;
    int downs;        // firstTile is 3 times this
    const char* pen;  // script lines
    int entered;      // the folder that opens, or -1
    int knobTop;      // where the knob is afterwards when nothing opens; 0: screen unchanged
};

void PrintTo(const TapCase& c, std::ostream* out)
{
    *out << c.what << " after " << c.downs << " rows down";
}

class BrowserTapE2e : public BrowserPageE2e, public ::testing::WithParamInterface<TapCase> {};

TEST_P(BrowserTapE2e, ActsWhereThePenIsLifted)
{
    const TapCase& c = GetParam();
    MakeFolders(30, true);
    std::string script = "wait 1000\nshot top.png\n";
    for (int i = 0; i < c.downs; ++i)
        script += "key down\n";
    RunResult run = Run(script + "shot before.png\n" + c.pen + "\nidle\nshot after.png\n");
    Shot top = LoadShot(run.Shot("top.png"));
    Shot before = LoadShot(run.Shot("before.png"));
    Shot after = LoadShot(run.Shot("after.png"));
    ASSERT_TRUE(top.Valid() && before.Valid() && after.Valid()) << run.errors;
    std::vector<uint32_t> knob = KnobPicture(top);

    if (c.entered >= 0) {
        // The folder's page: the parent entry and the folder's own picture, no scroll bar.
        EXPECT_TRUE(ColoursNear(TileMiddle(after, 1), EntryColour(c.entered)))
            << "expected folder f" << c.entered;
        EXPECT_NE(Block(after, 5, 25, 64, 64), Block(top, 5, 25, 64, 64));
        EXPECT_TRUE(after.AllOf(White, 220, 20, 240, 320));
    } else if (c.knobTop == 0) {
        EXPECT_TRUE(SameScreen(before, after));
    } else {
        EXPECT_EQ(KnobTop(after, knob), c.knobTop);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, BrowserTapE2e,
    ::testing::Values(
        TapCase{"TitleBarOpensTheFirstTile", 1, "tap 10 10", 3, -1},
        TapCase{"LeftOfTheGridIsColumnZero", 1, "tap 2 60", 3, -1},
        TapCase{"WhiteStripDoesNothing", 1, "tap 217 100", -1, 0},
        TapCase{"X220IsGridSideAndDoesNothing", 1, "tap 220 30", -1, 0},
        TapCase{"ExtraRowOpensEntryNine", 0, "tap 10 315", 9, -1},
        TapCase{"ExtraRowLastPixel", 0, "tap 150 319", 11, -1},
        TapCase{"ExtraRowOnTheSecondPage", 1, "tap 80 310", 13, -1},
        // From firstTile 6: the up button moves one row, the track runs the knob to the pen.
        TapCase{"UpButtonFromY21", 2, "tap 230 21", -1, 74},
        TapCase{"UpButtonToY39", 2, "tap 239 39", -1, 74},
        TapCase{"Y20IsTrack", 2, "tap 230 20", -1, 40},
        TapCase{"Y300IsTrack", 2, "tap 230 300", -1, 280},
        TapCase{"DownButtonFromY301", 2, "tap 230 301", -1, 142},
        TapCase{"PressUpLiftOnTile", 1, "down 230 30\nup 80 200", 7, -1},
        TapCase{"PressTileLiftOnUp", 1, "down 80 200\nup 230 30", -1, 40}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BrowserPageE2e, EscapeAndTheCloseButtonQuitAtOnce)
{
    MakeFolders(30, false);
    struct Case {
        const char* how;
        const char* script;
    };
    const Case cases[] = {
        {"escape", "key down\nkey escape\nshot after.png\n"},
        // Pressing the close button does not move the knob; lifting the pen there quits.
        {"close button", "key down\ndown 230 10\nwait 500\nshot pressed.png\nup 230 10\n"
                         "shot after.png\n"},
        {"close button edge", "tap 239 19\nshot after.png\n"},
    };
    for (const Case& c : cases) {
        RunResult run = Run(std::string("wait 1000\nshot top.png\n") + c.script);
        EXPECT_FALSE(FileExists(run.Shot("after.png"))) << c.how << ": the run went on";
        if (FileExists(run.Shot("pressed.png"))) {
            Shot top = LoadShot(run.Shot("top.png"));
            EXPECT_EQ(KnobTop(LoadShot(run.Shot("pressed.png")), KnobPicture(top)), 74);
        }
    }
}

TEST_F(BrowserPageE2e, EnteringAFolderShowsItsPathAndIsRememberedForTheNextStart)
{
    std::string windows = folder.MakeFolder("device/Windows");
    folder.MakeFolder("device/Other");
    ASSERT_TRUE(WritePng(windows + "/w.png", 40, 40, 0xFF0000));
    std::string settings = folder / "settings";

    // Other is tile 0, Windows tile 1.
    RunResult first = Run("wait 1000\nshot root.png\ntap 90 50\nidle\nshot windows.png\n"
                          "tap 20 50\nidle\nshot back.png\ntap 90 50\nidle\n",
                          {"--settings", settings});
    Shot root = LoadShot(first.Shot("root.png"));
    Shot inside = LoadShot(first.Shot("windows.png"));
    Shot back = LoadShot(first.Shot("back.png"));
    ASSERT_TRUE(root.Valid() && inside.Valid() && back.Valid()) << first.errors;
    EXPECT_TRUE(ColoursNear(TileMiddle(inside, 1), 0xFF0000));
    EXPECT_NE(Block(inside, 5, 25, 64, 64), Block(root, 5, 25, 64, 64)) << "the parent tile";
    EXPECT_NE(Block(inside, 0, 0, 220, 20), Block(root, 0, 0, 220, 20)) << "the title";
    // Back at the root the title is the product's again and the page is as it was.
    EXPECT_TRUE(SameScreen(back, root));

    RunResult next = Run("wait 1000\nidle\nshot start.png\n", {"--settings", settings});
    EXPECT_TRUE(SameScreen(LoadShot(next.Shot("start.png")), inside));
}

TEST_F(BrowserPageE2e, EmptyRootShowsTheBarsAndIgnoresTaps)
{
    RunResult run = Run("wait 1000\nshot a.png\ntap 30 60\ntap 230 100\nkey down\nshot b.png\n");
    Shot a = LoadShot(run.Shot("a.png"));
    Shot b = LoadShot(run.Shot("b.png"));
    ASSERT_TRUE(a.Valid()) << run.errors;
    EXPECT_FALSE(a.AllOf(White, 0, 0, 220, 20)) << "the title bar";
    EXPECT_FALSE(a.AllOf(White, 220, 0, 240, 20)) << "the close button";
    EXPECT_TRUE(a.AllOf(White, 0, 20, 240, 320));
    EXPECT_TRUE(SameScreen(a, b));
}

TEST_F(BrowserPageE2e, OnePageHasNoScrollBarAndItsColumnDoesNothing)
{
    MakeFolders(9, false);
    RunResult run = Run("wait 1000\nshot a.png\nkey down\ndown 230 200\nwait 500\nup 230 200\n"
                        "down 230 310\nwait 500\nup 230 310\nshot b.png\n");
    Shot a = LoadShot(run.Shot("a.png"));
    ASSERT_TRUE(a.Valid()) << run.errors;
    EXPECT_TRUE(a.AllOf(White, 220, 20, 240, 320));
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(a.AllOf(White, 5 + 70 * (i % 3), 25 + 95 * (i / 3), 69 + 70 * (i % 3),
                             89 + 95 * (i / 3)))
            << "tile " << i;
    EXPECT_TRUE(SameScreen(a, LoadShot(run.Shot("b.png"))));
}

TEST_F(BrowserPageE2e, TappingAPictureOpensItAndEscapeComesBackToTheSamePage)
{
    MakePictures(13);
    RunResult run = Run("idle\nkey down\nkey down\nshot page.png\n"
                        "tap 10 50\nshot viewer.png\nkey escape\nidle\nshot again.png\n");
    Shot page = LoadShot(run.Shot("page.png"));
    Shot viewer = LoadShot(run.Shot("viewer.png"));
    ASSERT_TRUE(page.Valid() && viewer.Valid()) << run.errors;
    EXPECT_TRUE(ColoursNear(TileMiddle(page, 0), EntryColour(6)));
    // p06 is 40x40 and shown at 1/1 in the middle of the screen on black.
    EXPECT_TRUE(ColoursNear(viewer.Pixel(120, 150), EntryColour(6)));
    EXPECT_EQ(viewer.Pixel(60, 150), 0x000000u);
    EXPECT_TRUE(SameScreen(page, LoadShot(run.Shot("again.png"))));
}

}  // namespace
