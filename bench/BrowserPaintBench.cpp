// Painting the browser page: a full page of captioned tiles with thumbnails (twelve tiles with
// the extra row, captions broken into lines), beside one plain full-screen block transfer, the
// least any paint must do.
#include "app/AppState.h"
#include "app/Shell.h"
#include "bench/BenchSupport.h"
#include "browser/BrowserPage.h"
#include "browser/FolderScan.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::path benchFolder;
ContextHandle windowContext = NoHandle;

BitmapHandle SolidThumbnail(int index)
{
    BitmapHandle bitmap =
        CreateCompatibleBitmap(appState.backBuffer, ThumbBoxSize, ThumbBoxSize - 14);
    ContextHandle painter = CreateMemoryContext(appState.backBuffer);
    SelectIntoContext(painter, bitmap);
    BrushHandle brush = CreateSolidBrush(static_cast<Colour>(0x102030 * (index + 1)));
    Rect all = {0, 0, ThumbBoxSize, ThumbBoxSize - 14};
    FillRectangle(painter, &all, brush);
    DeleteDrawingObject(brush);
    DeleteMemoryContext(painter);
    return bitmap;
}

// A device root of 15 picture files with two-line captions; their thumbnails are made here so
// every tile of the page shows the frame, the box and a picture.
bool OpenBrowserDevice()
{
    benchFolder = MakeBenchFolder("browser");
    fs::create_directories(benchFolder / "root");
    for (int i = 0; i < 15; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "holiday photo %02d.png", i);
        std::ofstream(benchFolder / "root" / name) << "not decoded: the thumbnails are ours";
    }
    if (!OpenBenchDevice(benchFolder))
        return false;
    if (!CreateMainWindow(ProgramInstance(), 1) || appState.folderList.entryCount != 15)
        return false;
    for (int i = 0; i < appState.folderList.entryCount; ++i) {
        FolderEntry& entry = appState.folderList.entries[i];
        entry.thumbWidth = ThumbBoxSize;
        entry.thumbHeight = ThumbBoxSize - 14;
        entry.thumbnail = SolidThumbnail(i);
    }
    Repaint(true);
    windowContext = GetDrawingContext(appState.mainWindow);
    return windowContext != NoHandle;
}

void PaintBrowserPageBench(benchmark::State& state)
{
    for (auto _ : state)
        PaintBrowserPage(windowContext);
}
BENCHMARK(PaintBrowserPageBench)->Unit(benchmark::kMicrosecond);

void FullScreenTransferBench(benchmark::State& state)
{
    for (auto _ : state)
        BlockTransfer(windowContext, 0, 0, appState.clientWidth, appState.clientHeight,
                      appState.backBuffer, 0, 0, SourceCopy);
}
BENCHMARK(FullScreenTransferBench)->Unit(benchmark::kMicrosecond);

// The paint's time as a multiple of the plain transfer's.
void PrintRatio(const RatioReporter& times)
{
    double paint, plain;
    if (times.Time("PaintBrowserPageBench", &paint) &&
        times.Time("FullScreenTransferBench", &plain) && plain > 0)
        std::printf("PaintBrowserPage: %.1f us, %.1fx one full-screen block transfer "
                    "(%.2f us)\n",
                    paint, paint / plain, plain);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!OpenBrowserDevice()) {
        std::fprintf(stderr, "cannot open the headless device for the benchmark\n");
        return 1;
    }
    RatioReporter reporter(PrintRatio);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ReleaseDrawingContext(appState.mainWindow, windowContext);
    CloseDevice();
    fs::remove_all(benchFolder);
    return 0;
}
