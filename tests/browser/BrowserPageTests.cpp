// The browser page driven through the real window procedure on a headless device, on real
// folders in a temporary device root. The page is read back from the back buffer it is composed
// in; the state record shows where the page scrolled and which folder it entered.
#include "app/AppState.h"
#include "app/Shell.h"
#include "browser/BrowserPage.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "settings/LastFolder.h"
#include "tests/browser/TestWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t White565 = 0xFFFF;
constexpr uint16_t Black565 = 0x0000;

fs::path testFolder;  // holds the device root and the settings file
fs::path deviceRoot;

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());  // ASCII names only
}

std::string Narrow(const WideChar* text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

std::string DeviceFolder(const std::string& name)
{
    return "\\" + name;
}

// A folder of the device root with `folders` sub-folders e01, e02... so that, after the parent
// entry at index 0, entry i is the folder named e<i>.
std::string MakeNumberedFolder(const std::string& name, int folders)
{
    fs::path folder = deviceRoot / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 1; i <= folders; ++i) {
        char child[16];
        std::snprintf(child, sizeof child, "e%02d", i);
        fs::create_directory(folder / child);
    }
    return DeviceFolder(name);
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A 24-bit bottom-up BMP of one colour.
void WriteSolidBmp(const fs::path& path, int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    int rowBytes = (width * 3 + 3) / 4 * 4;
    uint32_t dataSize = static_cast<uint32_t>(rowBytes * height);
    std::string file(54 + dataSize, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        file[at] = static_cast<char>(v);
        file[at + 1] = static_cast<char>(v >> 8);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            size_t at = 54 + static_cast<size_t>(y * rowBytes + x * 3);
            file[at] = static_cast<char>(b);
            file[at + 1] = static_cast<char>(g);
            file[at + 2] = static_cast<char>(r);
        }
    }
    WriteFile(path, file);
}

// Shows a folder as the program does after entering it, without storing it.
void Show(const std::string& folder)
{
    std::u16string wide = Wide(folder);
    CopyWide(appState.currentFolder, wide.c_str());
    ScanFolder(appState.currentFolder);
    appState.firstTile = 0;
    appState.pressedControl = None;
    appState.browsing = true;
    Repaint(true);
}

intptr_t PenArgument(int x, int y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x));
}

void PenDown(int x, int y)
{
    SendWindowMessage(appState.mainWindow, MessagePenDown, 0, PenArgument(x, y));
}

void PenMove(int x, int y)
{
    SendWindowMessage(appState.mainWindow, MessagePenMove, 0, PenArgument(x, y));
}

void PenUp(int x, int y)
{
    SendWindowMessage(appState.mainWindow, MessagePenUp, 0, PenArgument(x, y));
}

void Key(int key)
{
    SendWindowMessage(appState.mainWindow, MessageKeyDown, static_cast<uintptr_t>(key), 0);
}

void Tick()
{
    SendWindowMessage(appState.mainWindow, MessageTimer, UiTimer, 0);
}

void ScrollTo(int firstTile)
{
    while (appState.firstTile < firstTile) {
        int before = appState.firstTile;
        Key(KeyDown);
        ASSERT_NE(before, appState.firstTile) << "the list cannot scroll to " << firstTile;
    }
}

// A block of pixels of a context, top row first, copied out through a top-down section.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> data;
    uint16_t at(int x, int y) const { return data[static_cast<size_t>(y * width + x)]; }
    bool operator==(const Pixels& other) const = default;
};

Pixels ReadContext(ContextHandle source, int x, int y, int width, int height)
{
    Pixels out;
    BitmapHeader16 header;
    EXPECT_TRUE(FillBitmapHeader16(&header, width, height));
    header.height = -height;  // top row first
    void* bits = nullptr;
    BitmapHandle section = CreateDibSection(source, &header, RgbColoursUsage, &bits, NoHandle, 0);
    EXPECT_NE(section, NoHandle) << "cannot make a section to read pixels into";
    if (section == NoHandle)
        return out;
    ContextHandle reader = CreateMemoryContext(source);
    SelectIntoContext(reader, section);
    BlockTransfer(reader, 0, 0, width, height, source, x, y, SourceCopy);
    int rowPixels = (width * 2 + 3) / 4 * 2;
    out.width = width;
    out.height = height;
    const uint16_t* rows = static_cast<const uint16_t*>(bits);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            out.data.push_back(rows[row * rowPixels + column]);
    DeleteMemoryContext(reader);
    DeleteDrawingObject(section);
    return out;
}

Pixels ReadPicture(BitmapHandle picture, int x, int y, int width, int height)
{
    ContextHandle holder = CreateMemoryContext(appState.backBuffer);
    SelectIntoContext(holder, picture);
    Pixels out = ReadContext(holder, x, y, width, height);
    DeleteMemoryContext(holder);
    return out;
}

Pixels ReadPage(int x, int y, int width, int height)
{
    return ReadContext(appState.backBuffer, x, y, width, height);
}

bool AllOf(const Pixels& pixels, uint16_t value)
{
    return std::all_of(pixels.data.begin(), pixels.data.end(),
                       [value](uint16_t p) { return p == value; });
}

// The top of the knob in the button column, found by its picture; -1 when it is not there.
int KnobTop()
{
    Pixels knob = ReadPicture(appState.scrollKnobPicture, 0, 0, ButtonSize, ButtonSize);
    Pixels column =
        ReadPage(appState.clientWidth - ButtonSize, 0, ButtonSize, appState.clientHeight);
    for (int top = 0; top + ButtonSize <= column.height; ++top) {
        bool same = true;
        for (int y = 0; same && y < ButtonSize; ++y)
            for (int x = 0; same && x < ButtonSize; ++x)
                same = column.at(x, top + y) == knob.at(x, y);
        if (same)
            return top;
    }
    return -1;
}

// A solid bitmap to stand in for a thumbnail the worker would make.
BitmapHandle SolidBitmap(int width, int height, Colour colour)
{
    BitmapHandle bitmap = CreateCompatibleBitmap(appState.backBuffer, width, height);
    ContextHandle painter = CreateMemoryContext(appState.backBuffer);
    SelectIntoContext(painter, bitmap);
    BrushHandle brush = CreateSolidBrush(colour);
    Rect all = {0, 0, width, height};
    FillRectangle(painter, &all, brush);
    DeleteDrawingObject(brush);
    DeleteMemoryContext(painter);
    return bitmap;
}

// Taps the tile of an entry, scrolling down until it is on the page.
void TapEntry(int index)
{
    while (appState.firstTile + appState.tilesPerPage <= index &&
           appState.firstTile < appState.folderList.entryCount - appState.tilesPerPage)
        Key(KeyDown);
    int offset = index - appState.firstTile;
    int x = GridLeft + CellWidth * (offset % appState.columns) + 10;
    int y = GridTop + CellHeight * (offset / appState.columns) + 5;
    PenDown(x, y);
    PenUp(x, y);
}

std::string StoredFolder()
{
    WideChar shown[PathCapacity];
    CopyWide(shown, appState.currentFolder);
    LoadLastFolder();
    std::string stored = Narrow(appState.currentFolder);
    CopyWide(appState.currentFolder, shown);
    return stored;
}

// Each test gets a headless device of its own, on a fresh device root, with the main window
// created as at program start.
class BrowserPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testFolder = fs::temp_directory_path() /
                     ("varnok-browser-page-" + std::to_string(static_cast<long>(getpid())));
        deviceRoot = testFolder / "root";
        fs::remove_all(testFolder);
        fs::create_directories(deviceRoot);
        settingsFile = (testFolder / "settings").string();
        rootText = deviceRoot.string();

        DeviceOptions options = {};
        options.deviceRoot = rootText.c_str();
        options.settingsFile = settingsFile.c_str();
        options.headless = true;
        ASSERT_TRUE(OpenDevice(&options));
        ResetAppState();
        ASSERT_TRUE(CreateMainWindow(ProgramInstance(), 1));
        ASSERT_EQ(appState.columns, 3);
        ASSERT_EQ(appState.tilesPerPage, 9);
    }
    void TearDown() override
    {
        WaitForAllThreads();
        ClearFolderList();
        ResetAppState();
        CloseDevice();
        fs::remove_all(testFolder);
    }

private:
    std::string settingsFile;
    std::string rootText;
};

using BrowserPage = BrowserPageTest;
using BrowserChase = BrowserPageTest;
using BrowserPaint = BrowserPageTest;
using BrowserNavigation = BrowserPageTest;

// ----------------------------------------------------------------------------------------------

struct KnobCase {
    int entries;                  // the parent entry and entries - 1 folders
    std::vector<int> firstTiles;  // after 0, 1, 2... presses of the down arrow
    std::vector<int> knobTops;
};

void PrintTo(const KnobCase& c, std::ostream* out)
{
    *out << c.entries << " entries, first tiles " << ::testing::PrintToString(c.firstTiles)
         << ", knob tops " << ::testing::PrintToString(c.knobTops);
}

class BrowserKnob : public BrowserPageTest, public ::testing::WithParamInterface<KnobCase> {};

TEST_P(BrowserKnob, FollowsTheFirstTileAndStopsOnTheLastPage)
{
    const KnobCase& c = GetParam();
    Show(MakeNumberedFolder("knob" + std::to_string(c.entries), c.entries - 1));
    ASSERT_EQ(appState.folderList.entryCount, c.entries);

    int width = appState.clientWidth;
    int height = appState.clientHeight;
    Pixels knob = ReadPicture(appState.scrollKnobPicture, 0, 0, ButtonSize, ButtonSize);
    ASSERT_FALSE(AllOf(knob, White565)) << "the knob picture must show on white";

    for (size_t press = 0; press < c.firstTiles.size(); ++press) {
        if (press > 0)
            Key(KeyDown);
        SCOPED_TRACE("after " + std::to_string(press) + " presses of the down arrow");
        EXPECT_EQ(appState.firstTile, c.firstTiles[press]);
        EXPECT_EQ(KnobTop(), c.knobTops[press]);
        EXPECT_EQ(ReadPage(width - 20, 0, 20, 20),
                  ReadPicture(appState.buttonStrip, 0, 40, 20, 20));
        EXPECT_EQ(ReadPage(width - 20, 20, 20, 20),
                  ReadPicture(appState.buttonStrip, 0, 0, 20, 20));
        EXPECT_EQ(ReadPage(width - 20, height - 20, 20, 20),
                  ReadPicture(appState.buttonStrip, 0, 20, 20, 20));
    }
}

INSTANTIATE_TEST_SUITE_P(EntryCounts, BrowserKnob,
                         ::testing::Values(
                             // knobSpan 5: the knob reaches the bottom on the last page.
                             KnobCase{13, {0, 3, 6, 6}, {40, 184, 280, 280}},
                             // knobSpan 7: on the last page the knob stops short of the bottom.
                             KnobCase{14, {0, 3, 6, 6}, {40, 142, 245, 245}},
                             // knobSpan 21.
                             KnobCase{30,
                                      {0, 3, 6, 9, 12, 15, 18, 21, 21},
                                      {40, 74, 108, 142, 177, 211, 245, 280, 280}}),
                         [](const auto& info) {
                             return std::to_string(info.param.entries) + "Entries";
                         });

TEST_F(BrowserPage, OnePageHasNoScrollBarAndTheColumnDoesNothing)
{
    Show(MakeNumberedFolder("onepage", 8));
    ASSERT_EQ(appState.folderList.entryCount, 9);
    int width = appState.clientWidth;
    EXPECT_EQ(ReadPage(width - 20, 0, 20, 20), ReadPicture(appState.buttonStrip, 0, 40, 20, 20));
    EXPECT_TRUE(AllOf(ReadPage(width - 20, 20, 20, appState.clientHeight - 20), White565));

    Key(KeyDown);
    EXPECT_EQ(appState.firstTile, 0);
    for (int y : {20, 30, 100, 300, 310}) {
        PenDown(230, y);
        EXPECT_EQ(appState.pressedControl, None) << "y = " << y;
        Tick();
        PenUp(230, y);
        EXPECT_EQ(appState.firstTile, 0) << "y = " << y;
    }
    EXPECT_EQ(Narrow(appState.currentFolder), "\\onepage");
}

TEST_F(BrowserChase, PenHeldOnTheTrackSettlesWhereTheKnobCoversIt)
{
    Show(MakeNumberedFolder("chase30", 29));
    ASSERT_EQ(appState.folderList.entryCount, 30);
    // One row more than a page: the extra row shows the top 10 rows of entries 9 to 11.
    Pixels folderTop = ReadPicture(appState.folderPicture, 0, 0, TileSize, 10);
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(ReadPage(GridLeft + CellWidth * column, 310, TileSize, 10), folderTop);

    // The down run overshoots to 15 (knob top 211), the up run steps back to 12 (177).
    PenDown(230, 200);
    EXPECT_EQ(appState.pressedControl, ScrollKnob);
    EXPECT_EQ(appState.firstTile, 12);
    EXPECT_EQ(KnobTop(), 177);
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
        EXPECT_EQ(appState.firstTile, 12);
    }
    PenUp(230, 200);
    EXPECT_EQ(appState.pressedControl, None);
    Tick();
    EXPECT_EQ(appState.firstTile, 12);

    // From the last page, pressing on the knob holds still; moving to y = 30 runs back to 0.
    ScrollTo(21);
    PenDown(230, 290);
    EXPECT_EQ(appState.firstTile, 21);
    PenMove(230, 30);
    EXPECT_EQ(appState.firstTile, 0);
    EXPECT_EQ(KnobTop(), 40);
    PenUp(230, 30);
}

TEST_F(BrowserChase, EachRunMovesAtMostFiftyRows)
{
    Show(MakeNumberedFolder("chase500", 499));
    ASSERT_EQ(appState.folderList.entryCount, 500);

    // Rows of about one pixel: a pen exactly on the knob's bottom edge (40 + 20) holds still.
    PenDown(230, 60);
    EXPECT_EQ(appState.firstTile, 0);
    PenUp(230, 60);

    PenDown(230, 300);  // y = H - 20 belongs to the track
    EXPECT_EQ(appState.pressedControl, ScrollKnob);
    EXPECT_EQ(appState.firstTile, 150);
    Tick();
    EXPECT_EQ(appState.firstTile, 300);
    Tick();
    EXPECT_EQ(appState.firstTile, 450);
    Tick();
    EXPECT_EQ(appState.firstTile, 492);  // the last page: 489 < 500 - 9 still moved once
    // knobSpan 493: on this page the knob stops one pixel above the bottom of the track.
    EXPECT_EQ(KnobTop(), 279);
    PenUp(230, 300);

    // And exactly on its top edge (40 + 239) too.
    PenDown(230, 279);
    EXPECT_EQ(appState.firstTile, 492);
    PenUp(230, 279);
}

struct HitCase {
    const char* what;
    int downX, downY;
    int upX, upY;
    int pressed;          // pressedControl after the pen-down
    int afterDown;        // firstTile after the pen-down
    int afterUp;          // firstTile after the pen-up; -1: a folder was entered
    const char* entered;  // the folder entered, or null
};

void PrintTo(const HitCase& c, std::ostream* out)
{
    *out << c.what << ": down (" << c.downX << ", " << c.downY << "), up (" << c.upX << ", "
         << c.upY << ")";
}

class BrowserHits : public BrowserPageTest, public ::testing::WithParamInterface<HitCase> {};

// 30 entries seen from the second page (firstTile 3).
TEST_P(BrowserHits, PenDownAndUpActWhereTheyLand)
{
    const HitCase& c = GetParam();
    Show(MakeNumberedFolder("hits", 29));
    ScrollTo(3);

    PenDown(c.downX, c.downY);
    EXPECT_EQ(appState.pressedControl, c.pressed);
    EXPECT_EQ(appState.firstTile, c.afterDown);
    PenUp(c.upX, c.upY);
    EXPECT_EQ(appState.pressedControl, None);
    if (c.entered == nullptr) {
        EXPECT_EQ(Narrow(appState.currentFolder), "\\hits");
        EXPECT_EQ(appState.firstTile, c.afterUp);
    } else {
        EXPECT_EQ(Narrow(appState.currentFolder), std::string("\\hits\\") + c.entered);
        EXPECT_EQ(appState.firstTile, 0);
    }
    EXPECT_TRUE(appState.browsing);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, BrowserHits,
    ::testing::Values(HitCase{"CloseButtonDoesNotMoveTheKnob", 230, 10, 230, 10, None, 3, 3,
                              nullptr},
                      HitCase{"UpButtonTop", 230, 21, 230, 21, UpButton, 3, 0, nullptr},
                      HitCase{"UpButtonBottom", 239, 39, 239, 39, UpButton, 3, 0, nullptr},
                      HitCase{"TrackAtY20", 230, 20, 230, 20, ScrollKnob, 0, 0, nullptr},
                      HitCase{"TrackAtY40", 230, 40, 230, 40, ScrollKnob, 0, 0, nullptr},
                      HitCase{"TrackAtY300", 230, 300, 230, 300, ScrollKnob, 21, 21, nullptr},
                      // On the knob itself (top 74, bottom 94) the pen holds it still.
                      HitCase{"TrackOnTheKnobTop", 230, 74, 230, 74, ScrollKnob, 3, 3, nullptr},
                      HitCase{"TrackOnTheKnobBottom", 230, 94, 230, 94, ScrollKnob, 3, 3, nullptr},
                      HitCase{"DownButtonTop", 221, 301, 221, 301, DownButton, 3, 6, nullptr},
                      HitCase{"DownButtonBottom", 230, 319, 230, 319, DownButton, 3, 6, nullptr},
                      HitCase{"X220IsTheEmptyStrip", 220, 30, 220, 30, None, 3, 3, nullptr},
                      HitCase{"X220InTheExtraRow", 220, 310, 220, 310, None, 3, 3, nullptr},
                      HitCase{"WhiteStrip", 217, 100, 217, 100, None, 3, 3, nullptr},
                      HitCase{"TitleBarIsTheFirstRow", 10, 10, 10, 10, None, 3, -1, "e03"},
                      HitCase{"LeftOfTheGridIsTheFirstColumn", 4, 30, 4, 30, None, 3, -1, "e03"},
                      HitCase{"MiddleTile", 80, 200, 80, 200, None, 3, -1, "e07"},
                      HitCase{"ExtraRowCounts", 150, 315, 150, 315, None, 3, -1, "e14"},
                      HitCase{"UpButtonThenTile", 230, 30, 80, 200, UpButton, 3, -1, "e07"},
                      HitCase{"TileThenUpButton", 80, 200, 230, 30, None, 3, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BrowserPage, TapOnAnEmptyCellDoesNothing)
{
    Show(MakeNumberedFolder("cells13", 12));
    ScrollTo(6);
    PenDown(80, 225);  // column 1, row 2: entry 13 of 13
    PenUp(80, 225);
    EXPECT_EQ(Narrow(appState.currentFolder), "\\cells13");
    EXPECT_EQ(appState.firstTile, 6);
    PenDown(10, 225);  // column 0, row 2: entry 12, the last one
    PenUp(10, 225);
    EXPECT_EQ(Narrow(appState.currentFolder), "\\cells13\\e12");
}

TEST_F(BrowserPage, HeldButtonsRepeatOnEveryTick)
{
    Show(MakeNumberedFolder("held", 29));

    PenDown(230, 310);
    EXPECT_EQ(appState.pressedControl, DownButton);
    EXPECT_EQ(appState.firstTile, 0);  // the repeat starts with the first tick
    Tick();
    EXPECT_EQ(appState.firstTile, 3);
    Tick();
    EXPECT_EQ(appState.firstTile, 6);
    PenMove(230, 200);  // moving does not turn a held button into a drag
    EXPECT_EQ(appState.firstTile, 6);
    PenUp(230, 310);  // lifting on the button moves one row more
    EXPECT_EQ(appState.firstTile, 9);
    Tick();
    EXPECT_EQ(appState.firstTile, 9);

    PenDown(230, 30);
    EXPECT_EQ(appState.pressedControl, UpButton);
    Tick();
    Tick();
    EXPECT_EQ(appState.firstTile, 3);
    Tick();
    EXPECT_EQ(appState.firstTile, 0);
    Tick();
    EXPECT_EQ(appState.firstTile, 0);  // stops at the top
    PenUp(230, 30);
    EXPECT_EQ(appState.firstTile, 0);

    ScrollTo(18);
    PenDown(230, 310);
    Tick();
    Tick();
    EXPECT_EQ(appState.firstTile, 21);  // stops on the last page
    PenUp(230, 310);
    EXPECT_EQ(appState.firstTile, 21);
}

TEST_F(BrowserPage, KeysScrollAndTheHardwareBrightnessButtonsDoNothing)
{
    Show(MakeNumberedFolder("keys", 12));
    Key(KeyUp);
    EXPECT_EQ(appState.firstTile, 0);
    Key(KeyDown);
    Key(KeyDown);
    Key(KeyDown);
    EXPECT_EQ(appState.firstTile, 6);
    Key(KeyUp);
    EXPECT_EQ(appState.firstTile, 3);
    const int otherKeys[] = {KeyDarker, KeyLighter, KeyNeutral, 65, 13};
    for (int key : otherKeys) {
        Key(key);
        EXPECT_EQ(appState.brightness, 100);
        EXPECT_TRUE(appState.browsing);
        EXPECT_EQ(appState.firstTile, 3);
    }
}

TEST_F(BrowserPage, ThumbnailReadyRepaintsOnlyForTheFullRowsOfThePage)
{
    // Files the worker cannot decode: it never stores a thumbnail of its own here.
    fs::path folder = deviceRoot / "ready";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 1; i <= 14; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        WriteFile(folder / name, "not a picture");
    }
    Show("\\ready");
    ASSERT_EQ(appState.folderList.entryCount, 15);
    ScrollTo(3);

    // Entry 3 shows in the top-left tile; its thumbnail appears only when a repaint runs.
    FolderEntry& entry = appState.folderList.entries[3];
    entry.thumbWidth = TileSize;
    entry.thumbHeight = TileSize;
    entry.thumbnail = SolidBitmap(TileSize, TileSize, 0x0000FF);  // red
    Pixels placeholder = ReadPicture(appState.imagePicture, 0, 0, TileSize, TileSize);
    ASSERT_EQ(ReadPage(GridLeft, GridTop, TileSize, TileSize), placeholder);

    for (uint32_t index : {2u, 12u, 13u, 0xFFFFFFFFu}) {  // above, extra row, below, negative
        SendWindowMessage(appState.mainWindow, ThumbnailReady, index, 0);
        EXPECT_EQ(ReadPage(GridLeft, GridTop, TileSize, TileSize), placeholder) << index;
    }
    SendWindowMessage(appState.mainWindow, ThumbnailReady, 11, 0);  // the last full tile
    EXPECT_TRUE(AllOf(ReadPage(GridLeft, GridTop, TileSize, TileSize), 0xF800));
}

TEST_F(BrowserPaint, TilesFramesAndCaptions)
{
    fs::path folder = deviceRoot / "paint";
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    WriteFile(folder / "a rather long caption.png", "not a picture");
    WriteFile(folder / "short.png", "not a picture");
    Show("\\paint");
    ASSERT_EQ(appState.folderList.entryCount, 4);  // .., sub, a rather long caption, short

    // Tile pictures by kind.
    EXPECT_EQ(ReadPage(5, 25, 64, 64), ReadPicture(appState.parentFolderPicture, 0, 0, 64, 64));
    EXPECT_EQ(ReadPage(75, 25, 64, 64), ReadPicture(appState.folderPicture, 0, 0, 64, 64));
    EXPECT_EQ(ReadPage(145, 25, 64, 64), ReadPicture(appState.imagePicture, 0, 0, 64, 64));
    EXPECT_EQ(ReadPage(5, 120, 64, 64), ReadPicture(appState.imagePicture, 0, 0, 64, 64));

    // A thumbnail: the frame, the black 54x54 box, the picture centred with truncating halves.
    FolderEntry& entry = appState.folderList.entries[3];
    entry.thumbWidth = 21;
    entry.thumbHeight = 30;
    entry.thumbnail = SolidBitmap(21, 30, 0xFF0000);  // blue
    Repaint(false);
    Pixels tile = ReadPage(5, 120, 64, 64);
    Pixels frame = ReadPicture(appState.tileFramePicture, 0, 0, 64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool inBox = x >= 5 && x < 59 && y >= 5 && y < 59;
            bool inThumb = x >= 21 && x < 42 && y >= 17 && y < 47;
            uint16_t expected = inThumb ? 0x001F : inBox ? Black565 : frame.at(x, y);
            ASSERT_EQ(tile.at(x, y), expected) << "at (" << x << ", " << y << ")";
        }
    }

    // Captions: the short one is centred under its tile, the long one broken into
    // left-aligned lines; both stay inside the 69-pixel caption rectangle.
    auto textBounds = [](int left, int top) {
        Pixels band = ReadPage(left - 5, top + 67, 79, 100);
        int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
        uint16_t darkest = White565;
        for (int y = 0; y < band.height; ++y)
            for (int x = 0; x < band.width; ++x)
                if (band.at(x, y) != White565) {
                    minX = std::min(minX, x - 5);
                    maxX = std::max(maxX, x - 5);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                    if ((band.at(x, y) >> 11) + ((band.at(x, y) >> 5) & 63) <
                        (darkest >> 11) + ((darkest >> 5) & 63))
                        darkest = band.at(x, y);
                }
        return std::vector<int>{minX, maxX, minY, maxY, darkest};
    };
    std::vector<int> shortText = textBounds(5, 120);
    ASSERT_GE(shortText[1], 0) << "the caption is drawn";
    EXPECT_GE(shortText[0], 0);
    EXPECT_LT(shortText[1], 69);
    EXPECT_LE(std::abs(shortText[0] - (68 - shortText[1])), 2) << "centred";
    EXPECT_LT(shortText[3] - shortText[2], 16) << "one line";
    // The caption colour 0x800000 is a dark blue: red and green near 0, blue near half.
    uint16_t ink = static_cast<uint16_t>(shortText[4]);
    EXPECT_LE(ink >> 11, 3);
    EXPECT_LE((ink >> 5) & 63, 6);
    EXPECT_NEAR(ink & 31, 16, 3);

    std::vector<int> longText = textBounds(145, 25);
    EXPECT_GE(longText[0], 0);
    EXPECT_LE(longText[0], 2) << "left-aligned";
    EXPECT_LT(longText[1], 69);
    EXPECT_GE(longText[3] - longText[2], 16) << "broken into lines";

    // The parent entry has an empty caption; the background between tiles is white.
    EXPECT_TRUE(AllOf(ReadPage(5, 92, 64, 28), White565));
    EXPECT_TRUE(AllOf(ReadPage(215, 21, 5, 299), White565));
}

TEST_F(BrowserPaint, TitleBarEdgesAndTitle)
{
    Show("");
    int width = appState.clientWidth;
    Pixels bar = ReadPicture(appState.titleBarPicture, 0, 0, 20, 20);
    Pixels page = ReadPage(0, 0, width - 20, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x : {0, 1})
            EXPECT_EQ(page.at(x, y), bar.at(x, y)) << x << "," << y;
        for (int x : {18, 19})
            EXPECT_EQ(page.at(width - 40 + x, y), bar.at(x, y)) << x << "," << y;
    }
    // Rows 0 and 19 lie outside the title's rectangle: only the stretched middle shows there.
    for (int y : {0, 19}) {
        for (int x = 2; x < width - 22; ++x) {
            bool fromMiddle = false;
            for (int source = 2; source < 18; ++source)
                fromMiddle = fromMiddle || page.at(x, y) == bar.at(source, y);
            EXPECT_TRUE(fromMiddle) << x << "," << y;
        }
    }

    Pixels rootTitle = ReadPage(0, 0, width - 20, 20);
    fs::create_directories(deviceRoot / "titled");
    WriteFile(deviceRoot / "titled" / "x.png", "not a picture");
    Show("\\titled");
    Pixels folderTitle = ReadPage(0, 0, width - 20, 20);
    EXPECT_NE(rootTitle, folderTitle);
    Show("");
    EXPECT_EQ(ReadPage(0, 0, width - 20, 20), rootTitle);
}

TEST_F(BrowserNavigation, EnteringStoresTheFolderAndTheParentGoesBack)
{
    fs::create_directories(deviceRoot / "Windows" / "Fonts");
    WriteFile(deviceRoot / "Windows" / "Fonts" / "f.png", "not a picture");
    WriteFile(deviceRoot / "Windows" / "w.png", "not a picture");
    Show("");

    // Tap the Windows tile at the root, wherever the other test folders put it.
    int index = -1;
    for (int i = 0; i < appState.folderList.entryCount; ++i)
        if (Narrow(appState.folderList.entries[i].fileName) == "Windows")
            index = i;
    ASSERT_GE(index, 0);
    TapEntry(index);
    EXPECT_EQ(Narrow(appState.currentFolder), "\\Windows");
    EXPECT_EQ(StoredFolder(), "\\Windows");
    EXPECT_EQ(appState.firstTile, 0);
    ASSERT_EQ(appState.folderList.entryCount, 3);  // .., Fonts, w.png
    EXPECT_EQ(Narrow(appState.folderList.entries[0].fileName), "..");

    PenDown(80, 40);  // Fonts
    PenUp(80, 40);
    EXPECT_EQ(Narrow(appState.currentFolder), "\\Windows\\Fonts");
    EXPECT_EQ(StoredFolder(), "\\Windows\\Fonts");

    PenDown(10, 40);  // the parent entry
    PenUp(10, 40);
    EXPECT_EQ(Narrow(appState.currentFolder), "\\Windows");
    PenDown(10, 40);
    PenUp(10, 40);
    EXPECT_EQ(Narrow(appState.currentFolder), "");
    EXPECT_EQ(StoredFolder(), "");
    EXPECT_EQ(appState.firstTile, 0);
}

TEST_F(BrowserNavigation, AFolderThatListsNothingShowsItsParentEntryAndIsStored)
{
    fs::create_directories(deviceRoot / "hollow" / "nothing");
    Show("\\hollow");
    PenDown(80, 40);
    PenUp(80, 40);
    EXPECT_EQ(Narrow(appState.currentFolder), "\\hollow\\nothing");
    EXPECT_EQ(StoredFolder(), "\\hollow\\nothing");
    ASSERT_EQ(appState.folderList.entryCount, 1);
    EXPECT_EQ(ReadPage(5, 25, 64, 64), ReadPicture(appState.parentFolderPicture, 0, 0, 64, 64));
}

TEST_F(BrowserNavigation, PathsTooLongForTheirBufferAreRefused)
{
    // \<250 a>\<250 b> is 502 characters; a child of 10 more does not fit in 512.
    std::string a(250, 'a');
    std::string b(250, 'b');
    fs::path deep = deviceRoot / a / b;
    fs::create_directories(deep / "c123456789");
    WriteSolidBmp(deep / "p12345.bmp", 4, 4, 255, 0, 0);  // 502 + 11 characters: too long
    std::string folder = "\\" + a + "\\" + b;
    CopyWide(appState.currentFolder, u"\\marker");
    SaveLastFolder();
    Show(folder);
    ASSERT_EQ(appState.folderList.entryCount, 3);  // .., c123456789, p12345.bmp
    uint32_t generation = appState.folderList.listGeneration;

    PenDown(80, 40);
    PenUp(80, 40);
    EXPECT_EQ(Narrow(appState.currentFolder), folder);
    EXPECT_EQ(StoredFolder(), "\\marker") << "nothing stored";
    EXPECT_EQ(appState.folderList.listGeneration, generation) << "no rescan";

    PenDown(150, 40);
    PenUp(150, 40);
    EXPECT_TRUE(appState.browsing);
    EXPECT_EQ(appState.imageBitmap, NoHandle);

    PenDown(10, 40);  // the parent still works
    PenUp(10, 40);
    EXPECT_EQ(Narrow(appState.currentFolder), "\\" + a);
}

TEST_F(BrowserNavigation, OpenPictureHandsTheWindowToTheViewerAtOneToOne)
{
    fs::path folder = deviceRoot / "open";
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    WriteSolidBmp(folder / "first.bmp", 8, 6, 255, 0, 0);
    WriteSolidBmp(folder / "second.bmp", 5, 7, 0, 255, 0);
    Show("\\open");
    ASSERT_EQ(appState.folderList.entryCount, 4);  // .., sub, first.bmp, second.bmp

    Key(KeySpace);    // a slideshow switched on from the browser page
    Key(KeyZoomOut);  // and a zoom other than 1/1
    ASSERT_TRUE(appState.slideshow);
    ASSERT_NE(appState.zoomIndex, 2);
    appState.panX = 7;
    appState.panY = 9;

    PenDown(10, 130);  // entry 3, second.bmp
    PenUp(10, 130);
    EXPECT_FALSE(appState.browsing);
    EXPECT_FALSE(appState.slideshow);
    EXPECT_EQ(appState.viewIndex, 3);
    EXPECT_EQ(appState.zoomIndex, 2);
    EXPECT_EQ(appState.zoomNum, 1);
    EXPECT_EQ(appState.zoomDen, 1);
    EXPECT_EQ(appState.panX, 0);
    EXPECT_EQ(appState.panY, 0);
    EXPECT_NE(appState.imageBitmap, NoHandle);
    EXPECT_EQ(appState.imageWidth, 5);
    EXPECT_EQ(appState.imageHeight, 7);
    EXPECT_EQ(appState.firstTile, 0);

    Key(KeyEscape);  // back to the browser page, at the same place
    EXPECT_TRUE(appState.browsing);
    EXPECT_EQ(Narrow(appState.currentFolder), "\\open");
}

}  // namespace
