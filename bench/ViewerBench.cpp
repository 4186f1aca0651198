// The viewer page's costs: a drag repaint of a 2000x2000 picture at 1/1 and at 1/24 beside one
// plain full-screen block transfer, and moving to the next JPEG photograph beside decoding the
// same file with DecodeJpegFile alone, each pair in rounds of alternating order.
#include "app/AppState.h"
#include "app/Shell.h"
#include "bench/BenchSupport.h"
#include "browser/BrowserPage.h"
#include "imaging/Brightness.h"
#include "imaging/JpegPipeline.h"
#include "viewer/ViewerCommands.h"
#include "viewer/ViewerPage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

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

std::map<std::string, PairedRounds> results;

// A repaint as a pen drag asks for it: no erase, the pan moved a little since the last one.
// Each round times a batch of such repaints beside a batch of plain full-screen transfers.
constexpr int RepaintsPerRound = 20;

void DragRepaintBench(benchmark::State& state, int zoomIndex, std::string name)
{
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
    PairedRounds& rounds = results[name];
    auto repaints = [&] {
        for (int i = 0; i < RepaintsPerRound; i++) {
            step = (step + 7) % 1500;
            appState.panX = step;
            appState.panY = step;
            PaintViewerPage(windowContext, false);
        }
        return true;
    };
    auto transfers = [&] {
        for (int i = 0; i < RepaintsPerRound; i++)
            BlockTransfer(windowContext, 0, 0, appState.clientWidth, appState.clientHeight,
                          plainSource, 0, 0, SourceCopy);
        return true;
    };
    for (auto _ : state)
        state.SetIterationTime(RunPairedRound(&rounds, repaints, transfers) / RepaintsPerRound);
    appState.dragging = false;
    appState.imageBitmap = shown;
    appState.browsing = true;
}

// The down key to the second photograph and the up key back (each deletes the shown picture,
// decodes the other, reads its size and repaints), beside the plain work: decoding the same two
// files in the same order with DecodeJpegFile alone, freeing each bitmap. Per pair of pictures.
void NextJpegPictureBench(benchmark::State& state)
{
    OpenPicture(0);
    if (appState.folderList.entryCount != 2 || appState.imageBitmap == NoHandle) {
        state.SkipWithError("the two photographs did not load");
        return;
    }
    auto keys = [] {
        ViewerKey(KeyDown);
        ViewerKey(KeyUp);
        return appState.imageBitmap != NoHandle;
    };
    auto decodes = [] {
        for (int next : {1, 0}) {
            BitmapHandle bitmap =
                DecodeJpegFile(photoPaths[next], LoadPurpose::Viewer, appState.fitMode);
            if (bitmap == NoHandle)
                return false;
            ForgetPublishedPicture();
            DeleteDrawingObject(bitmap);
        }
        return true;
    };
    // The plain decodes publish their pixels too, in place of the shown picture's; the viewer
    // then frees only the shown bitmap on its next key.
    PairedRounds& rounds = results["next JPEG picture, there and back"];
    for (auto _ : state) {
        double seconds = RunPairedRound(&rounds, keys, decodes);
        if (seconds < 0)
            return state.SkipWithError("a photograph did not decode");
        state.SetIterationTime(seconds);
    }
    ViewerKey(KeyEscape);
}

void PrintRatios()
{
    for (const auto& [name, rounds] : results) {
        bool micro = name.find("drag") != std::string::npos;
        PairedRounds perCall = rounds;
        if (micro) {
            for (double& s : perCall.oursSeconds)
                s /= RepaintsPerRound;
            for (double& s : perCall.plainSeconds)
                s /= RepaintsPerRound;
        }
        PrintPairedRounds(name.c_str(), perCall, micro ? 1e6 : 1e3, micro ? "us" : "ms");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!OpenViewerDevice()) {
        std::fprintf(stderr, "cannot open the headless device for the benchmark\n");
        return 1;
    }
    // Paired with a batch of full-screen block transfers; zoom steps 2 and 9 are 1/1 and 1/24.
    benchmark::RegisterBenchmark("DragRepaint/1:1", DragRepaintBench, 2,
                                 std::string("drag repaint of 2000x2000 at 1/1 beside one "
                                             "full-screen block transfer"))
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DragRepaint/1:24", DragRepaintBench, 9,
                                 std::string("drag repaint of 2000x2000 at 1/24 beside one "
                                             "full-screen block transfer"))
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("NextJpegPicture", NextJpegPictureBench)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nMedians of paired rounds (ours beside the plain work, alternating order):\n");
    PrintRatios();
    ReleaseDrawingContext(appState.mainWindow, windowContext);
    CloseDevice();
    fs::remove_all(benchFolder);
    return 0;
}
