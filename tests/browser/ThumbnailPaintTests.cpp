// The thumbnails the worker makes, reaching the browser page through the program's own window
// procedure: a thumbnail repaints the page only when its tile is on it, the thumbnails of later
// pages are stored without a paint and show once the page scrolls there. The window procedure
// is wrapped to count the paints each ThumbnailReady causes.
#include "TestDeviceFolder.h"

#include "app/Shell.h"
#include "browser/BrowserPage.h"

#include <vector>

namespace {

struct Handled {
    uint32_t index;
    int paints;  // paints while this ThumbnailReady was handled
};
std::vector<Handled> handled;
int paints = 0;

intptr_t CountingProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second)
{
    if (message == MessagePaint)
        paints++;
    if (message != ThumbnailReady)
        return MainWindowProc(window, message, first, second);
    int before = paints;
    intptr_t result = MainWindowProc(window, message, first, second);
    handled.push_back({static_cast<uint32_t>(first), paints - before});
    return result;
}

// A 24-bit bottom-up BMP of one colour (0xRRGGBB).
std::string SolidBmp(int width, int height, uint32_t colour)
{
    int rowBytes = (width * 3 + 3) / 4 * 4;
    std::string file(54 + static_cast<size_t>(rowBytes * height), '\0');
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++)
            file[at + i] = static_cast<char>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            put(54 + static_cast<size_t>(y * rowBytes + x * 3), colour, 3);  // B, G, R
    return file;
}

// A colour of its own for entry i, exact in 16 bits.
uint32_t EntryColour(int i)
{
    return static_cast<uint32_t>((i * 37 % 32) << 19 | (i * 13 % 64) << 10 | (31 - i % 32) << 3);
}

uint16_t To565(uint32_t colour)
{
    return static_cast<uint16_t>((colour >> 19 & 31) << 11 | (colour >> 10 & 63) << 5 |
                                 (colour >> 3 & 31));
}

// One pixel of the back buffer, copied out through a section.
uint16_t PagePixel(int x, int y)
{
    BitmapHeader16 header;
    EXPECT_TRUE(FillBitmapHeader16(&header, 1, 1));
    header.height = -1;  // top row first
    void* bits = nullptr;
    BitmapHandle section =
        CreateDibSection(appState.backBuffer, &header, RgbColoursUsage, &bits, NoHandle, 0);
    EXPECT_NE(section, NoHandle);
    if (section == NoHandle)
        return 0;
    ContextHandle reader = CreateMemoryContext(appState.backBuffer);
    SelectIntoContext(reader, section);
    BlockTransfer(reader, 0, 0, 1, 1, appState.backBuffer, x, y, SourceCopy);
    uint16_t pixel = *static_cast<const uint16_t*>(bits);
    DeleteMemoryContext(reader);
    DeleteDrawingObject(section);
    return pixel;
}

// The middle of the tile at place `place` of the page, where a thumbnail shows.
uint16_t TileMiddle(int place)
{
    return PagePixel(GridLeft + CellWidth * (place % appState.columns) + TileSize / 2,
                     GridTop + CellHeight * (place / appState.columns) + TileSize / 2);
}

class ThumbnailPaintTest : public DeviceFolderTest {
protected:
    void SetUp() override
    {
        DeviceFolderTest::SetUp();
        handled.clear();
        paints = 0;
        WindowClass windowClass = {};
        windowClass.procedure = CountingProcedure;
        windowClass.instance = ProgramInstance();
        windowClass.className = u"CountingMain";
        ASSERT_TRUE(RegisterWindowClass(&windowClass));
        WindowHandle window = CreateWindowOfClass(0, u"CountingMain", u"", 0, 0, 0, 240, 320,
                                                  NoHandle, NoHandle, ProgramInstance(), nullptr);
        ASSERT_NE(window, NoHandle);
        ASSERT_EQ(appState.mainWindow, window);  // the create message ran the start-up
        ShowWindowNow(window, 1);
        ASSERT_EQ(appState.tilesPerPage, 9);
    }
};

TEST_F(ThumbnailPaintTest, OnlyThumbnailsOfThePageShownRepaintAndLaterOnesShowOnScrolling)
{
    // The parent entry, then pictures p01 to p20 as entries 1 to 20: the first page shows
    // entries 0 to 8 in full rows; 9 to 11 are the extra row, cut by the screen's edge.
    const int pictures = 20;
    MakeFolder(root + "/Many");
    for (int i = 1; i <= pictures; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.bmp", i);
        WriteHostFile(root + "/Many/" + name, SolidBmp(16 + i, 30, EntryColour(i)));
    }
    ScanFolder(appState.currentFolder);  // the root, which now holds the folder
    WaitForAllThreads();
    Pump();
    ASSERT_EQ(appState.folderList.entryCount, 1);
    EnterFolder(0);  // as a tap on its tile: scan, worker, repaint from the first tile
    ASSERT_EQ(appState.folderList.entryCount, pictures + 1);
    ASSERT_EQ(appState.firstTile, 0);

    WaitForAllThreads();
    paints = 0;
    Pump();
    ASSERT_EQ(handled.size(), size_t(pictures));
    for (int i = 1; i <= pictures; i++) {
        const Handled& ready = handled[size_t(i - 1)];
        EXPECT_EQ(ready.index, uint32_t(i));
        EXPECT_EQ(ready.paints, i < 9 ? 1 : 0) << "entry " << i;
        EXPECT_NE(appState.folderList.entries[i].thumbnail, NoHandle) << "entry " << i;
    }
    EXPECT_EQ(paints, 8);
    for (int place = 1; place < 9; place++)
        EXPECT_EQ(TileMiddle(place), To565(EntryColour(place))) << "entry " << place;

    // Three rows down: entries 9 to 17, stored without a paint of their own, now show.
    for (int row = 0; row < 3; row++)
        SendWindowMessage(appState.mainWindow, MessageKeyDown, KeyDown, 0);
    ASSERT_EQ(appState.firstTile, 9);
    for (int place = 0; place < 9; place++)
        EXPECT_EQ(TileMiddle(place), To565(EntryColour(9 + place))) << "entry " << 9 + place;
}

}  // namespace
