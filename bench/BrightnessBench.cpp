// Brightness on a full-screen JPEG picture (a 480 x 640 photograph-like file fitted to 240 x 320)
// beside memcpy of the same pixels, the least any recolouring from the untouched copy costs.
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "imaging/Brightness.h"
#include "imaging/JpegPipeline.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Shared by both benchmarks, so the picture is written and decoded once and both work on the same
// pixels.
BitmapHandle picture = NoHandle;
fs::path benchFolder;

// Red rises from 0 to 255 across and green from 0 to 255 down. Blue keeps only the low byte of its
// product, so it wraps: the last pixel has 306081 >> 8 = 1195, stored as 171.
bool WritePicture(const std::string& path)
{
    return WriteRgbJpeg(path, 480, 640, [](int y, unsigned char* row) {
        for (int x = 0; x < 480; x++) {
            row[x * 3] = static_cast<unsigned char>(x * 255 / 479);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / 639);
            row[x * 3 + 2] = static_cast<unsigned char>((x * y) >> 8);
        }
    });
}

// Only the first call sets anything up. If that fails, benchFolder is no longer empty, so later
// calls skip the set-up and return false again.
bool Prepare()
{
    if (picture != NoHandle)
        return true;
    if (benchFolder.empty()) {
        benchFolder = MakeBenchFolder("brightness");
        std::error_code error;
        if (!fs::create_directories(benchFolder / "root", error) ||
            !WritePicture((benchFolder / "root" / "picture.jpg").string()) ||
            !OpenBenchDevice(benchFolder))
            return false;
        // The device path starts at the device's root, so this is the file just written under
        // benchFolder/root.
        picture = DecodeJpegFile(u"\\picture.jpg", LoadPurpose::Viewer, FitFineSteps);
        appState.isJpeg = true;
    }
    return picture != NoHandle && appState.pixelCount == 240 * 320;
}

void ApplyBrightnessFullScreen(benchmark::State& state)
{
    if (!Prepare())
        return state.SkipWithError("no full-screen picture");
    int level = 0;
    for (auto _ : state) {
        // Levels 0 to 200 in steps of 5, never the neutral 100 that is a plain copy.
        level = level == 95 ? 105 : (level + 5) % 205;
        // The first level timed is 5; after 95 comes 105, and after 200 comes 0, which makes a
        // cycle of 40 levels.
        ApplyBrightness(level);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ApplyBrightnessFullScreen)->Unit(benchmark::kMicrosecond);

void PlainCopyFullScreen(benchmark::State& state)
{
    if (!Prepare())
        return state.SkipWithError("no full-screen picture");
    for (auto _ : state) {
        // Two bytes a pixel: 76800 pixels make 153600 bytes.
        memcpy(appState.imagePixels, appState.basePixels, size_t(appState.pixelCount) * 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainCopyFullScreen)->Unit(benchmark::kMicrosecond);

// Both benchmarks are registered in microseconds, so the times compare directly. If a filter
// leaves one out, Time returns false and no line is printed.
void PrintRatio(const RatioReporter& microseconds)
{
    double ours, plain;
    if (microseconds.Time("ApplyBrightnessFullScreen", &ours) &&
        microseconds.Time("PlainCopyFullScreen", &plain) && plain > 0)
        std::printf("ApplyBrightness on 240x320: %.1f us (limit 1000 us: %s), memcpy %.1f us, "
                    "ratio %.2f\n",
                    ours, ours < 1000 ? "ok" : "OVER", plain, ours / plain);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PrintRatio);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ForgetPublishedPicture();
    if (picture != NoHandle)
        DeleteDrawingObject(picture);
    // Closed after the bitmap is deleted and before the folder holding its root and settings is
    // removed.
    CloseDevice();
    if (!benchFolder.empty())
        fs::remove_all(benchFolder);
    return 0;
}
