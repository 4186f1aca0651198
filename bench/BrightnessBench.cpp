// Brightness on a full-screen JPEG picture (a 480 x 640 photograph-like file fitted to 240 x 320)
// beside memcpy of the same pixels, the least any recolouring from the untouched copy costs.
#include "app/AppState.h"
#include "imaging/Brightness.h"
#include "imaging/JpegDecode.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

BitmapHandle picture = NoHandle;
std::string folder;

bool WritePicture(const std::string& path)
{
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = 480;
    cinfo.image_height = 640;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char row[480 * 3];
    for (int y = 0; y < 640; y++) {
        for (int x = 0; x < 480; x++) {
            row[x * 3] = static_cast<unsigned char>(x * 255 / 479);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / 639);
            row[x * 3 + 2] = static_cast<unsigned char>((x * y) >> 8);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return fclose(out) == 0;
}

bool Prepare()
{
    if (picture != NoHandle)
        return true;
    if (folder.empty()) {
        const char* temporary = getenv("TMPDIR");
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/brightnessXXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        folder = pattern;
        if (!WritePicture(folder + "/picture.jpg"))
            return false;
        DeviceOptions options = {};
        options.headless = true;
        options.deviceRoot = folder.c_str();
        if (!OpenDevice(&options))
            return false;
        ResetAppState();
        picture = DecodeJpegFile(u"\\picture.jpg", false, 2);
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
        memcpy(appState.imagePixels, appState.basePixels, size_t(appState.pixelCount) * 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainCopyFullScreen)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto ours = microseconds.find("ApplyBrightnessFullScreen");
        auto plain = microseconds.find("PlainCopyFullScreen");
        if (ours != microseconds.end() && plain != microseconds.end() && plain->second > 0)
            std::printf("ApplyBrightness on 240x320: %.1f us (limit 1000 us: %s), memcpy %.1f us, "
                        "ratio %.2f\n", ours->second, ours->second < 1000 ? "ok" : "OVER",
                        plain->second, ours->second / plain->second);
    }

private:
    std::map<std::string, double> microseconds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ForgetPublishedPicture();
    if (picture != NoHandle)
        DeleteDrawingObject(picture);
    CloseDevice();
    if (!folder.empty()) {
        unlink((folder + "/picture.jpg").c_str());
        rmdir(folder.c_str());
    }
    return 0;
}
