// The viewer page's costs: a drag repaint of a 2000x2000 picture at 1/1 and at 1/24 beside one
// plain full-screen block transfer, and moving to the next JPEG photograph beside decoding the
// same file with DecodeJpegFile alone.
#include "app/AppState.h"
#include "app/Shell.h"
#include "bench/BenchSupport.h"
#include "browser/BrowserPage.h"
#include "imaging/Brightness.h"
#include "imaging/JpegDecode.h"
#include "viewer/ViewerCommands.h"
#include "viewer/ViewerPage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Two photographs of 500000 bytes or more, so the thumbnail worker leaves them alone.
const char* const photoNames[2] = {"dragonfly-4224x3168.jpg", "kleiber-6028x3391.jpg"};
const WideChar* const photoPaths[2] = {u"\\dragonfly-4224x3168.jpg", u"\\kleiber-6028x3391.jpg"};

fs::path benchFolder;
ContextHandle windowContext = NoHandle;
BitmapHandle bigPicture = NoHandle;    // 2000x2000, for the drag repaints
ContextHandle plainSource = NoHandle;  // a full-screen bitmap, for the plain transfer

BitmapHandle MakeStripedBitmap(int width, int height)
{
    BitmapHandle bitmap = CreateCompatibleBitmap(windowContext, width, height);
    ContextHandle painter = CreateMemoryContext(windowContext);
    ObjectHandle previous = SelectIntoContext(painter, bitmap);
    for (int band = 0; band < height; band += 50) {
        BrushHandle brush = CreateSolidBrush(static_cast<Colour>(0x0F1F2F * (band / 50 + 1)));
        Rect rows = {0, band, width, band + 50};
        FillRectangle(painter, &rows, brush);
        DeleteDrawingObject(brush);
    }
    SelectIntoContext(painter, previous);
    DeleteMemoryContext(painter);
    return bitmap;
}

bool OpenViewerDevice()
{
    benchFolder = MakeBenchFolder("viewer");
    fs::create_directories(benchFolder / "root");
    std::error_code error;
    for (const char* name : photoNames)
        fs::copy_file(fs::path(VARNOK_PHOTOS_DIR) / name, benchFolder / "root" / name, error);
    if (!OpenBenchDevice(benchFolder))
        return false;
    if (!CreateMainWindow(ProgramInstance(), 1))
        return false;
    windowContext = GetDrawingContext(appState.mainWindow);
    if (windowContext == NoHandle)
        return false;
    bigPicture = MakeStripedBitmap(2000, 2000);
    plainSource = CreateMemoryContext(windowContext);
    SelectIntoContext(plainSource, MakeStripedBitmap(appState.clientWidth, appState.clientHeight));
    return bigPicture != NoHandle;
}

// A repaint as a pen drag asks for it: no erase, the pan moved a little since the last one.
void DragRepaintBench(benchmark::State& state)
{
    int zoomIndex = static_cast<int>(state.range(0));
    BitmapHandle shown = appState.imageBitmap;
    appState.browsing = false;
    appState.imageBitmap = bigPicture;
    appState.imageWidth = 2000;
    appState.imageHeight = 2000;
    appState.zoomIndex = zoomIndex;
    appState.zoomNum = ZoomSteps[zoomIndex].zoomNum;
    appState.zoomDen = ZoomSteps[zoomIndex].zoomDen;
    appState.dragging = true;
    int step = 0;
    for (auto _ : state) {
        step = (step + 7) % 1500;
        appState.panX = step;
        appState.panY = step;
        PaintViewerPage(windowContext, false);
    }
    appState.dragging = false;
    appState.imageBitmap = shown;
    appState.browsing = true;
}
BENCHMARK(DragRepaintBench)->Arg(2)->Arg(9)->Unit(benchmark::kMicrosecond);

void FullScreenTransferBench(benchmark::State& state)
{
    for (auto _ : state)
        BlockTransfer(windowContext, 0, 0, appState.clientWidth, appState.clientHeight, plainSource,
                      0, 0, SourceCopy);
}
BENCHMARK(FullScreenTransferBench)->Unit(benchmark::kMicrosecond);

// The down key to the second photograph and the up key back: each deletes the shown picture,
// decodes the other, reads its size and repaints. Times are per pair of pictures.
void NextJpegPictureBench(benchmark::State& state)
{
    OpenPicture(0);
    if (appState.folderList.entryCount != 2 || appState.imageBitmap == NoHandle) {
        state.SkipWithError("the two photographs did not load");
        return;
    }
    for (auto _ : state) {
        ViewerKey(KeyDown);
        ViewerKey(KeyUp);
    }
    ViewerKey(KeyEscape);
}
BENCHMARK(NextJpegPictureBench)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The plain work: decoding the same two files in the same order, and freeing each bitmap.
void DecodeJpegFileBench(benchmark::State& state)
{
    for (auto _ : state) {
        for (int next : {1, 0}) {
            BitmapHandle bitmap =
                DecodeJpegFile(photoPaths[next], LoadPurpose::Viewer, appState.fitMode);
            if (bitmap == NoHandle) {
                state.SkipWithError("the photograph did not decode");
                return;
            }
            ForgetPublishedPicture();
            DeleteDrawingObject(bitmap);
        }
    }
}
BENCHMARK(DecodeJpegFileBench)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void PrintRatio(const RatioReporter& times, const char* ours, const char* oursText,
                const char* plain, const char* plainText, const char* unit)
{
    double a, b;
    if (times.Time(ours, &a) && times.Time(plain, &b) && b > 0)
        std::printf("%s: %.2f %s, %.2fx %s (%.2f %s)\n", oursText, a, unit, a / b, plainText, b,
                    unit);
}

// Each of our figures as a multiple of its plain counterpart.
void PrintRatios(const RatioReporter& times)
{
    PrintRatio(times, "DragRepaintBench/2", "drag repaint of 2000x2000 at 1/1",
               "FullScreenTransferBench", "one full-screen block transfer", "us");
    PrintRatio(times, "DragRepaintBench/9", "drag repaint of 2000x2000 at 1/24",
               "FullScreenTransferBench", "one full-screen block transfer", "us");
    PrintRatio(times, "NextJpegPictureBench", "next JPEG picture, there and back",
               "DecodeJpegFileBench", "DecodeJpegFile alone on the same two files", "ms");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!OpenViewerDevice()) {
        std::fprintf(stderr, "cannot open the headless device for the benchmark\n");
        return 1;
    }
    RatioReporter reporter(PrintRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ReleaseDrawingContext(appState.mainWindow, windowContext);
    CloseDevice();
    fs::remove_all(benchFolder);
    return 0;
}
