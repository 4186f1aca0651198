// Painting the browser page: a full page of captioned tiles with thumbnails (twelve tiles with
// the extra row, captions broken into lines), beside one plain full-screen block transfer, the
// least any paint must do; and the page with its captions in other scripts (shaped, right to
// left, from fallback fonts, an emoji) beside the same page with Latin ones, in paired rounds.
#include "app/AppState.h"
#include "app/Shell.h"
#include "bench/BenchSupport.h"
#include "browser/BrowserPage.h"
#include "browser/FolderScan.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path benchFolder;
ContextHandle windowContext = NoHandle;
PairedRounds scriptRounds;

// Captions of a folder named in many scripts, one a tile, each about as long as the Latin ones.
const std::u16string ScriptCaptions[] = {
    u"φωτογραφία διακοπών", u"фото з відпустки", u"תמונות מהחופשה", u"صور العطلة الصيفية",
    u"छुट्टी की तस्वीरें",       u"ภาพวันหยุดพักผ่อน",    u"假期照片",       u"休暇の写真",
    u"휴가 사진 모음",      u"🌅 sunset photo",   u"Ελλάδα 2024",    u"Тель-Авив תל אביב",
    u"القاهرة ليلاً",        u"東京の夜景",       u"🌊 sea 🐚 shells"};
constexpr int PaintsPerRound = 20;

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

// The page with the script captions beside the page with the Latin ones, per paint.
void ScriptCaptionsPageBench(benchmark::State& state)
{
    FolderList& list = appState.folderList;
    std::vector<WideChar*> latin, scripts;
    for (int i = 0; i < list.entryCount; ++i) {
        latin.push_back(list.entries[i].label);
        scripts.push_back(const_cast<WideChar*>(
            reinterpret_cast<const WideChar*>(ScriptCaptions[i % 15].c_str())));
    }
    auto paintWith = [&](const std::vector<WideChar*>& labels) {
        for (int i = 0; i < list.entryCount; ++i)
            list.entries[i].label = labels[size_t(i)];
        for (int k = 0; k < PaintsPerRound; ++k)
            PaintBrowserPage(windowContext);
        return true;
    };
    paintWith(scripts);  // the fallback faces are found once, before the rounds
    for (auto _ : state)
        state.SetIterationTime(RunPairedRound(
                                   &scriptRounds, [&] { return paintWith(scripts); },
                                   [&] { return paintWith(latin); }) /
                               PaintsPerRound);
    for (int i = 0; i < list.entryCount; ++i)
        list.entries[i].label = latin[size_t(i)];
}
BENCHMARK(ScriptCaptionsPageBench)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
    PrintPairedRounds("page of captions in other scripts beside Latin ones", scriptRounds,
                      1e6 / PaintsPerRound, "us");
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
