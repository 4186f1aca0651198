// The viewer page's costs: a drag repaint of a 2000x2000 picture at 1/1 and at 1/24 beside one
// plain full-screen block transfer, and moving to the next JPEG photograph beside decoding the
// same file with DecodeJpegFile alone, each pair in rounds of alternating order. Then the step
// a user makes to each of the five photographs and a 50 MP one: a picture shown, a pause of a
// second (its neighbour decoded ahead meanwhile), the down key; beside the same key at once
// (no pause), the key with nothing decoded ahead (--no-preload) and libjpeg's plain decode, in
// rounds of rotating order; and, each in a process of its own, the peak memory of stepping to
// all six with and without decoding ahead.
#include "app/AppState.h"
#include "app/Shell.h"
#include "bench/BenchSupport.h"
#include "browser/BrowserPage.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "imaging/Brightness.h"
#include "imaging/JpegPipeline.h"
#include "platform/Internal.h"  // device.options: decoding ahead on and off in one run
#include "tests/browser/TestWorkers.h"
#include "viewer/Preload.h"
#include "viewer/ViewerCommands.h"
#include "viewer/ViewerPage.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Two photographs of 500000 bytes or more, so the thumbnail worker leaves them alone, after the
// folder "steps".
const char* const photoNames[2] = {"dragonfly-4224x3168.jpg", "kleiber-6028x3391.jpg"};
const WideChar* const photoPaths[2] = {u"\\dragonfly-4224x3168.jpg", u"\\kleiber-6028x3391.jpg"};

// The step a user makes: folder \stepN holds a small lead picture and then photograph N.
const char* const stepPhotoNames[] = {
    "kleiber-6028x3391.jpg",   "dragonfly-4224x3168.jpg", "aqua-2560x1600.jpg",
    "summer1am-2560x1600.jpg", "honeywave-1080x1920.jpg", "kleiber50-9440x5310.jpg",
};
constexpr int StepPhotoCount = 6;
constexpr int LargePhoto = 5;  // made from the first, enlarged to 50 MP as JpegDecodeBench does
constexpr int LargePhotoWidth = 9440;
constexpr int LargePhotoHeight = 5310;
constexpr int LeadIndex = 1;  // after the parent entry
constexpr int StepRounds = 12;
constexpr auto UserPause = std::chrono::seconds(1);
constexpr double FrameMilliseconds = 1000.0 / 60;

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
    for (int n = 0; n < StepPhotoCount; n++) {
        fs::path folder = benchFolder / "root" / "steps" / ("step" + std::to_string(n));
        fs::create_directories(folder);
        fs::path photo = folder / (std::string("b-") + stepPhotoNames[n]);
        if (n == LargePhoto) {
            if (!WriteEnlargedJpeg((fs::path(VARNOK_PHOTOS_DIR) / stepPhotoNames[0]).string(),
                                   photo.string(), LargePhotoWidth, LargePhotoHeight))
                return false;
        } else {
            fs::copy_file(fs::path(VARNOK_PHOTOS_DIR) / stepPhotoNames[n], photo, error);
        }
        if (!WriteRgbJpeg((folder / "a-lead.jpg").string(), 240, 320,
                          [](int y, unsigned char* row) {
                              for (int x = 0; x < 240; x++) {
                                  row[x * 3] = uint8_t(x);
                                  row[x * 3 + 1] = uint8_t(y);
                                  row[x * 3 + 2] = 128;
                              }
                          }))
            return false;
    }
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

void SetPreload(bool on)
{
    DropPreloads();
    WaitForPreloads();
    device.options.noPreload = !on;
}

// The down key to the second photograph and the up key back (each deletes the shown picture,
// decodes the other, reads its size and repaints), beside the plain work: decoding the same two
// files in the same order with DecodeJpegFile alone, freeing each bitmap. Per pair of pictures.
void NextJpegPictureBench(benchmark::State& state)
{
    SetPreload(false);  // today's step: each key decodes
    OpenPicture(1);     // after the folder of the user's steps
    if (appState.folderList.entryCount != 3 || appState.imageBitmap == NoHandle) {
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
    SetPreload(true);
}

// [SECTION] The step a user makes

// Lists \stepN, as entering it would, and waits for its thumbnails.
bool EnterStepFolder(int n)
{
    std::string name = "\\steps\\step" + std::to_string(n);
    for (size_t i = 0; i <= name.size(); i++)
        appState.currentFolder[i] = static_cast<WideChar>(i < name.size() ? name[i] : 0);
    if (!ScanFolder(appState.currentFolder))
        return false;
    WaitForAllThreads();
    return appState.folderList.entryCount == 3;
}

// The lead picture shown, then the down key to the photograph; the key's seconds, negative when
// the photograph was not shown. `pause` waits as a user looking at the lead would; a neighbour
// not decoded by its end counts in *notReady.
double TimedStep(bool pause, int* notReady)
{
    DropPreloads();
    WaitForPreloads();
    OpenPicture(LeadIndex);
    if (pause) {
        std::this_thread::sleep_for(UserPause);
        *notReady += HeldPreloadCount() == 1 ? 0 : 1;
    }
    BenchClock::time_point start = BenchClock::now();
    ViewerKey(KeyDown);
    double seconds = SecondsSince(start);
    return appState.viewIndex == LeadIndex + 1 && appState.imageBitmap != NoHandle ? seconds : -1;
}

struct StepTimes {
    std::vector<double> ready, atOnce, today, plain;
    int notReady = 0;  // rounds whose neighbour was not decoded by the end of the pause
};
std::map<int, StepTimes> stepTimes;

void UserStepBench(benchmark::State& state, int n)
{
    if (!EnterStepFolder(n)) {
        state.SkipWithError("the step folder did not list");
        return;
    }
    std::string hostPath = (benchFolder / "root" / "steps" / ("step" + std::to_string(n)) /
                            (std::string("b-") + stepPhotoNames[n]))
                               .string();
    int width = 0, height = 0;
    if (!ReadJpegSize(hostPath, &width, &height)) {
        state.SkipWithError("the photograph cannot be read");
        return;
    }
    int scaleDenom =
        ChooseScale(width, height, LoadPurpose::Viewer, appState.fitMode,
                    GetSystemMetric(MetricScreenWidth), GetSystemMetric(MetricScreenHeight))
            .scaleDenom;
    StepTimes& times = stepTimes[n];
    int round = 0;
    for (auto _ : state) {
        double ready = -1, atOnce = -1, today = -1, plain = -1;
        for (int k = 0; k < 4; k++) {
            switch ((round + k) % 4) {
            case 0:
                SetPreload(true);
                ready = TimedStep(true, &times.notReady);
                break;
            case 1:
                SetPreload(true);
                atOnce = TimedStep(false, &times.notReady);
                break;
            case 2:
                SetPreload(false);
                today = TimedStep(false, &times.notReady);
                break;
            default: {
                BenchClock::time_point start = BenchClock::now();
                benchmark::DoNotOptimize(DecodeWithLibjpegAlone(hostPath, scaleDenom));
                plain = SecondsSince(start);
            }
            }
        }
        round++;
        if (ready < 0 || atOnce < 0 || today < 0)
            return state.SkipWithError("a photograph was not shown");
        times.ready.push_back(ready);
        times.atOnce.push_back(atOnce);
        times.today.push_back(today);
        times.plain.push_back(plain);
        state.SetIterationTime(ready);
    }
    SetPreload(true);
    ViewerKey(KeyEscape);
}

std::vector<double> Ratios(const std::vector<double>& ours, const std::vector<double>& plain)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < plain.size(); i++)
        ratios.push_back(ours[i] / plain[i]);
    return ratios;
}

void PrintUserSteps()
{
    std::printf("\nThe step a user makes (the lead shown, a pause of a second, the down key), "
                "medians in ms; ratios with their middle half:\n");
    for (const auto& [n, t] : stepTimes) {
        std::vector<double> againstToday = Ratios(t.atOnce, t.today);
        std::vector<double> todayAgainstPlain = Ratios(t.today, t.plain);
        double readyWorst = *std::max_element(t.ready.begin(), t.ready.end()) * 1e3;
        std::printf("%-24s ready %.2f (worst %.2f, %s a frame)  at once %.1f  today %.1f  "
                    "libjpeg alone %.1f  at once/today %.3f (%.3f-%.3f)  today/libjpeg %.3f  "
                    "%zu rounds, %d not ready\n",
                    stepPhotoNames[n], Median(t.ready) * 1e3, readyWorst,
                    readyWorst <= FrameMilliseconds ? "within" : "NOT within",
                    Median(t.atOnce) * 1e3, Median(t.today) * 1e3, Median(t.plain) * 1e3,
                    Median(againstToday), Quantile(againstToday, 0.25),
                    Quantile(againstToday, 0.75), Median(todayAgainstPlain), t.ready.size(),
                    t.notReady);
    }
}

// In a child process: each step folder in turn, the lead shown, the photograph stepped to once
// its neighbour is ready (or at once without decoding ahead). The child's peak resident
// megabytes and the most the viewer held of the picture budget, or negative when it failed.
void PeakOfStepping(bool ahead, double* peakMegabytes, double* budgetMegabytes)
{
    int channel[2];
    *peakMegabytes = *budgetMegabytes = -1;
    if (pipe(channel) != 0)
        return;
    WaitForPreloads();
    WaitForAllThreads();
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        SetPreload(ahead);
        int64_t mostHeld = 0;
        for (int n = 0; n < StepPhotoCount; n++) {
            if (!EnterStepFolder(n))
                _exit(1);
            OpenPicture(LeadIndex);
            WaitForPreloads();
            mostHeld = std::max(mostHeld, PictureMemoryInUse(LoadPurpose::Viewer));
            ViewerKey(KeyDown);
            WaitForPreloads();
            mostHeld = std::max(mostHeld, PictureMemoryInUse(LoadPurpose::Viewer));
            ViewerKey(KeyEscape);
        }
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        double figures[2] = {usage.ru_maxrss / 1024.0, mostHeld / 1048576.0};
        _exit(write(channel[1], figures, sizeof figures) == sizeof figures ? 0 : 1);
    }
    close(channel[1]);
    double figures[2] = {-1, -1};
    bool read = child > 0 && ::read(channel[0], figures, sizeof figures) == sizeof figures;
    close(channel[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    if (read && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        *peakMegabytes = figures[0];
        *budgetMegabytes = figures[1];
    }
}

// Measured before the other benchmarks, whose peaks the children would inherit.
struct Peaks {
    double aheadPeak, aheadHeld, todayPeak, todayHeld;
} peaks;

void MeasurePeaks()
{
    PeakOfStepping(true, &peaks.aheadPeak, &peaks.aheadHeld);
    PeakOfStepping(false, &peaks.todayPeak, &peaks.todayHeld);
}

void PrintPeaks()
{
    std::printf("\nPeak memory stepping to the six photographs (MB): decoding ahead %.1f, "
                "today %.1f; the most held ahead in the picture budget %.1f of %.0f\n",
                peaks.aheadPeak, peaks.todayPeak, peaks.aheadHeld, PictureMemoryBudget / 1048576.0);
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
    MeasurePeaks();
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
    for (int n = 0; n < StepPhotoCount; n++)
        benchmark::RegisterBenchmark(("UserStep/" + std::string(stepPhotoNames[n])).c_str(),
                                     UserStepBench, n)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(StepRounds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nMedians of paired rounds (ours beside the plain work, alternating order):\n");
    PrintRatios();
    if (!stepTimes.empty()) {
        PrintUserSteps();
        PrintPeaks();
    }
    ReleaseDrawingContext(appState.mainWindow, windowContext);
    CloseDevice();
    fs::remove_all(benchFolder);
    return 0;
}
