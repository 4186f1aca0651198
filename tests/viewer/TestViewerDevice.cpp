/*
 * Gives the viewer tests one headless device for the whole test program, picture files in its
 * storage, input through window messages and the screen's pixels to compare. The environment opens
 * the device on a fresh temporary directory before the first test and removes both after the last,
 * so what one test writes is still there for the next. Bitmaps here are 16-bit sections stored
 * bottom row first; ReadContext turns them into plain top-down rows, which the comparing helpers
 * expect. ResetViewer is what separates tests, as they share appState.
 */
#include "tests/viewer/TestViewerDevice.h"

#include "app/AppState.h"
#include "app/Shell.h"
#include "browser/FolderScan.h"
#include "tests/browser/TestWorkers.h"
#include "tools/encoders/Encoders.h"
#include "viewer/Preload.h"
#include "viewer/ViewerPicture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Both stay empty until the environment's SetUp, so HostPath gives usable paths only while tests
// run, not during static initialisation.
std::string deviceRoot;
std::string testFolder;

// The top bits are repeated at the bottom so that the range ends at 255: 31 gives 248 | 7 = 255,
// and 0 stays 0.
uint8_t Widen5(int v)
{
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
uint8_t Widen6(int v)
{
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// Each field survives in the top bits of its byte, so cutting back to RGB565 returns p: 0xF81E
// becomes 255, 0, 247, and 247 >> 3 is 30 again.
void ToRgb(uint16_t p, uint8_t* rgb)
{
    rgb[0] = Widen5(p >> 11);
    rgb[1] = Widen6((p >> 5) & 63);
    rgb[2] = Widen5(p & 31);
}

// One headless device and one main window for the whole test program.
class ViewerDevice : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp writes the real name over the X's, so this string must be writable and holds the
        // path afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "viewerTests.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        testFolder = pattern;
        deviceRoot = testFolder + "/root";
        std::filesystem::create_directories(deviceRoot);
        // The options carry bare pointers, so both paths live in strings that outlast SetUp. The
        // settings file lies beside the device root, not in it.
        static std::string settings = testFolder + "/settings";
        DeviceOptions options = {};
        options.deviceRoot = deviceRoot.c_str();
        options.settingsFile = settings.c_str();
        options.headless = true;
        ASSERT_TRUE(OpenDevice(&options));
        ASSERT_TRUE(CreateMainWindow(ProgramInstance(), 1));
    }
    void TearDown() override
    {
        // The last test's thumbnail worker may still be loading from the device.
        WaitForAllThreads();
        CloseDevice();
        std::filesystem::remove_all(testFolder);
    }
};

// Registration runs as a static initialiser, before the tests start; googletest takes ownership of
// the object and deletes it.
const auto* environment = ::testing::AddGlobalTestEnvironment(new ViewerDevice);

// The caller owns the bitmap. The pixel pointer belongs to it and is dead once the bitmap is
// deleted.
BitmapHandle MakeSection(int width, int height, void** pixels)
{
    BitmapHeader16 header;
    if (!FillBitmapHeader16(&header, width, height))
        return NoHandle;
    return CreateDibSection(NoHandle, &header, RgbColoursUsage, pixels, NoHandle, 0);
}

// Section rows are padded to four bytes, that is to an even number of pixels: width 5 takes 6,
// width 240 stays 240.
int RowPixels(int width)
{
    return (width + 1) & ~1;
}

}  // namespace

std::vector<uint16_t> ReadContext(ContextHandle source, int x, int y, int width, int height)
{
    void* pixels = nullptr;
    BitmapHandle section = MakeSection(width, height, &pixels);
    ContextHandle memory = CreateMemoryContext(NoHandle);
    ObjectHandle previous = SelectIntoContext(memory, section);
    BlockTransfer(memory, 0, 0, width, height, source, x, y, SourceCopy);
    std::vector<uint16_t> result(width * height);
    const uint16_t* rows = static_cast<const uint16_t*>(pixels);
    for (int row = 0; row < height; row++)
        for (int column = 0; column < width; column++)
            result[row * width + column] = rows[(height - 1 - row) * RowPixels(width) + column];
    // The pixels are already copied out, as deleting the section frees them. The section is
    // deselected first because a bitmap still selected into a context cannot be deleted.
    SelectIntoContext(memory, previous);
    DeleteMemoryContext(memory);
    DeleteDrawingObject(section);
    return result;
}

void MarkContext(ContextHandle context)
{
    // The brush colour is 0x00BBGGRR; Marker is red 31, green 0, blue 30.
    BrushHandle brush = CreateSolidBrush(0x00F000FF);
    Rect all = {0, 0, ScreenWidth, ScreenHeight};
    FillRectangle(context, &all, brush);
    DeleteDrawingObject(brush);
}

// The section stays selected and its handle is not returned; DeleteCanvas gets it back from the
// context.
ContextHandle MakeCanvas()
{
    void* pixels = nullptr;
    ContextHandle canvas = CreateMemoryContext(NoHandle);
    SelectIntoContext(canvas, MakeSection(ScreenWidth, ScreenHeight, &pixels));
    return canvas;
}

// Selecting a 1x1 spare pushes the canvas's section out and returns its handle. Once the context
// is gone neither bitmap is selected, and both can be deleted.
void DeleteCanvas(ContextHandle canvas)
{
    void* pixels = nullptr;
    BitmapHandle spare = MakeSection(1, 1, &pixels);
    BitmapHandle section = SelectIntoContext(canvas, spare);
    DeleteMemoryContext(canvas);
    DeleteDrawingObject(section);
    DeleteDrawingObject(spare);
}

// Right and bottom edges are exclusive, so the default empty `except` leaves nothing out.
// `expected` gets screen coordinates, and `area` must lie on the screen because At does not check.
int Mismatches(const std::vector<uint16_t>& screen, Rect area, const PixelSource& expected,
               Rect except)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++) {
            bool excepted =
                x >= except.left && x < except.right && y >= except.top && y < except.bottom;
            if (!excepted && At(screen, x, y) != expected(x, y))
                count++;
        }
    return count;
}

// A pure function of x and y, so a test can compute the expected colour of any pixel. Setting bit
// 0 rules out black and Marker, which are both even.
uint16_t PatternPixel(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return static_cast<uint16_t>(h | 1);
}

std::string HostPath(const std::string& relative)
{
    return relative.empty() ? deviceRoot : deviceRoot + "/" + relative;
}

// Missing parents are made too, and an existing folder is no error, so several tests can make the
// same one.
void MakeFolder(const std::string& relative)
{
    std::filesystem::create_directories(HostPath(relative));
}

bool WritePng(const std::string& relative, int width, int height, const PixelSource& pixel)
{
    EncoderPicture picture = BlankPicture(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            ToRgb(pixel(x, y), &picture.samples[(static_cast<size_t>(y) * width + x) * 3]);
    return WriteEncodedFile(HostPath(relative), EncodePng(picture));
}

bool WriteSolidJpeg(const std::string& relative, int width, int height, uint16_t colour)
{
    EncoderPicture picture = BlankPicture(width, height);
    for (size_t i = 0; i < picture.samples.size(); i += 3)
        ToRgb(colour, &picture.samples[i]);
    JpegOptions options;
    options.quality = 95;
    return WriteEncodedFile(HostPath(relative), EncodeJpeg(picture, options));
}

// The colour is packed with red on top, unlike the brush in MarkContext: Green565 becomes
// 0x00FF00.
bool WriteSolidGif(const std::string& relative, int width, int height, uint16_t colour)
{
    uint8_t rgb[3];
    ToRgb(colour, rgb);
    return WriteEncodedFile(
        HostPath(relative),
        EncodeSolidGif(width, height, uint32_t(rgb[0]) << 16 | rgb[1] << 8 | rgb[2]));
}

bool WriteBytes(const std::string& relative, const std::string& bytes)
{
    std::ofstream file(HostPath(relative), std::ios::binary);
    file << bytes;
    return file.good();
}

// The reset comes first, so no preload of the old list is still running when the scan replaces the
// entries.
void ShowFolder(const std::u16string& name)
{
    ResetViewer();
    CopyWide(appState.currentFolder, name.c_str());
    ASSERT_TRUE(ScanFolder(appState.currentFolder));
    appState.firstTile = 0;
    Repaint(true);
}

// Preloads are dropped and waited for before anything else changes. Zoom index 2 is the 1/1 entry,
// so it has to agree with zoomNum and zoomDen.
void ResetViewer()
{
    DropPreloads();
    WaitForPreloads();
    ReleaseViewerPicture();
    appState.browsing = true;
    appState.viewIndex = 0;
    appState.zoomIndex = 2;
    appState.zoomNum = 1;
    appState.zoomDen = 1;
    appState.panX = 0;
    appState.panY = 0;
    appState.dragging = false;
    appState.slideshow = false;
    appState.slideTicks = 0;
    appState.fitMode = FitFineSteps;
    appState.brightness = 100;
}

std::vector<uint16_t> ReadScreen()
{
    ContextHandle screen = GetDrawingContext(NoHandle);
    std::vector<uint16_t> pixels = ReadContext(screen, 0, 0, ScreenWidth, ScreenHeight);
    ReleaseDrawingContext(NoHandle, screen);
    return pixels;
}

void MarkScreen()
{
    ContextHandle screen = GetDrawingContext(NoHandle);
    MarkContext(screen);
    ReleaseDrawingContext(NoHandle, screen);
    ASSERT_EQ(At(ReadScreen(), 0, 0), Marker);
}

bool Repainted()
{
    for (uint16_t pixel : ReadScreen())
        if (pixel != Marker)
            return true;
    return false;
}

BitmapHandle MakePatternBitmap(int width, int height)
{
    void* pixels = nullptr;
    BitmapHandle bitmap = MakeSection(width, height, &pixels);
    uint16_t* rows = static_cast<uint16_t*>(pixels);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            rows[(height - 1 - y) * RowPixels(width) + x] = PatternPixel(x, y);
    return bitmap;
}

// `faceRow` is a pixel row of the strip, not a face number: 40 is where the third 20-pixel face
// starts.
std::vector<uint16_t> ButtonFace(int faceRow)
{
    // The strip lives in workSurface between paints.
    SelectIntoContext(appState.workSurface, appState.buttonStrip);
    return ReadContext(appState.workSurface, 0, faceRow, ButtonSize, ButtonSize);
}

std::vector<uint16_t> Block(const std::vector<uint16_t>& screen, int x, int y)
{
    std::vector<uint16_t> block;
    for (int row = 0; row < ButtonSize; row++)
        for (int column = 0; column < ButtonSize; column++)
            block.push_back(At(screen, x + column, y + row));
    return block;
}

// The position is packed with x in the low 16 bits and y above it, so x must not be negative.
void PenDown(int x, int y)
{
    SendWindowMessage(appState.mainWindow, MessagePenDown, 0, x | (y << 16));
}
void PenMove(int x, int y)
{
    SendWindowMessage(appState.mainWindow, MessagePenMove, 0, x | (y << 16));
}
void PenUp(int x, int y)
{
    SendWindowMessage(appState.mainWindow, MessagePenUp, 0, x | (y << 16));
}
void Tap(int x, int y)
{
    PenDown(x, y);
    PenUp(x, y);
}
// The last argument is 0, without KeyWasDown, so this counts as a fresh press and not as a held
// key's repeat.
void Key(int code)
{
    SendWindowMessage(appState.mainWindow, MessageKeyDown, code, 0);
}
