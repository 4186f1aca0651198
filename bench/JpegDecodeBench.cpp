// The JPEG pipeline beside libjpeg alone doing the same decode: the same file at the same
// scale_denom with the fast integer IDCT into one row buffer, interleaved in the same run, for
// each photograph as a thumbnail and as a full picture in fit modes 1, 2 and 0 (and fit mode 0
// again with nothing kept from the decode before). Then the peak memory of each full-picture
// decode, in a process of its own, against libjpeg alone plus the pipeline's own buffers.
//
// The photographs come from VARNOK_PHOTOS_DIR (the environment variable of that name, or the
// folder the build was configured with). VARNOK_MODEL sets the device model, so that the
// dithered conversion of the models that need it can be measured too.
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "imaging/Brightness.h"
#include "imaging/JpegDecode.h"
#include "imaging/Pixels16.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const photoFiles[] = {
    "kleiber-6028x3391.jpg",   "dragonfly-4224x3168.jpg", "aqua-2560x1600.jpg",
    "summer1am-2560x1600.jpg", "honeywave-1080x1920.jpg",
};

struct Mode {
    const char* name;
    bool thumbnail;
    int fitMode;
    bool first;  // as the first decode of a run: nothing kept from the decode before
};
// The pipeline keeps its largest blocks (32 MB and more) for the next decode; "fit0-first"
// lets them go before each of its decodes (untimed), as if every decode were the first.
const Mode modes[] = {{"thumbnail", true, 1, false},
                      {"fit1", false, 1, false},
                      {"fit2", false, 2, false},
                      {"fit0", false, 0, false},
                      {"fit0-first", false, 0, true}};

std::string photosFolder;

struct Photo {
    std::string hostPath;
    std::u16string devicePath;
    int width = 0;
    int height = 0;
};

bool ReadSize(Photo* photo)
{
    FILE* in = fopen(photo->hostPath.c_str(), "rb");
    if (!in)
        return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    photo->width = int(cinfo.image_width);
    photo->height = int(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    fclose(in);
    return true;
}

Photo PhotoOf(const char* file)
{
    Photo photo;
    photo.hostPath = photosFolder + "/" + file;
    photo.devicePath.assign(1, u'\\');
    photo.devicePath.append(file, file + strlen(file));  // the names are ASCII
    ReadSize(&photo);
    return photo;
}

BitmapHandle DecodeWithPipeline(const Photo& photo, const Mode& mode)
{
    return DecodeJpegFile(photo.devicePath.c_str(), mode.thumbnail, mode.fitMode);
}

void ReleasePicture(BitmapHandle bitmap)
{
    ForgetPublishedPicture();
    if (bitmap != NoHandle)
        DeleteDrawingObject(bitmap);
}

double RatioLimit(const Photo& photo, const Mode& mode)
{
    if (mode.thumbnail)
        return 1.03;
    if (mode.fitMode == 0)
        return 1.25;
    return int64_t(photo.width) * photo.height >= 8000000 ? 1.05 : 1.10;
}

// Every round of every repetition of a benchmark.
struct Rounds {
    std::vector<double> oursMs, plainMs, ratios;
    double limit = 0;
};
std::map<std::string, Rounds> results;

using Clock = std::chrono::steady_clock;

// Each round decodes the file once each way, in alternating order, so both meet the same
// state of the machine; the figure is the median of the rounds' ratios.
void DecodeBench(benchmark::State& state, Photo photo, Mode mode, std::string name)
{
    int scaleDenom =
        ChooseScale(photo.width, photo.height, mode.thumbnail, mode.fitMode,
                    GetSystemMetric(MetricScreenWidth), GetSystemMetric(MetricScreenHeight))
            .scaleDenom;
    std::vector<double> ours, plain, ratios;
    for (auto _ : state) {
        if (mode.first)
            malloc_trim(0);
        bool oursFirst = (ours.size() & 1) == 0;
        double oursSeconds = 0, plainSeconds = 0;
        for (int turn = 0; turn < 2; turn++) {
            Clock::time_point start = Clock::now();
            if ((turn == 0) == oursFirst) {
                BitmapHandle bitmap = DecodeWithPipeline(photo, mode);
                oursSeconds = std::chrono::duration<double>(Clock::now() - start).count();
                if (bitmap == NoHandle)
                    return state.SkipWithError("the pipeline gave no bitmap");
                ReleasePicture(bitmap);
            } else {
                benchmark::DoNotOptimize(DecodeWithLibjpegAlone(photo.hostPath, scaleDenom));
                plainSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
        state.SetIterationTime(oursSeconds);
        ours.push_back(oursSeconds * 1000);
        plain.push_back(plainSeconds * 1000);
        ratios.push_back(oursSeconds / plainSeconds);
    }
    if (ratios.empty())
        return;
    state.counters["libjpeg_ms"] = Median(plain);
    state.counters["ratio"] = Median(ratios);
    state.counters["limit"] = RatioLimit(photo, mode);
    Rounds& all = results[name];
    all.oursMs.insert(all.oursMs.end(), ours.begin(), ours.end());
    all.plainMs.insert(all.plainMs.end(), plain.begin(), plain.end());
    all.ratios.insert(all.ratios.end(), ratios.begin(), ratios.end());
    all.limit = RatioLimit(photo, mode);
}

// [SECTION] Peak memory, each decode in a child process of its own.

long ResidentKilobytes()
{
    long size = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// How far the peak resident size of a fresh child rises over its start while it runs `work`.
template <typename Work> long PeakGrowthKilobytes(Work work)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        long before = ResidentKilobytes();
        work();
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        long grown = usage.ru_maxrss - before;
        ssize_t written = write(pipe[1], &grown, sizeof grown);
        _exit(written == sizeof grown ? 0 : 1);
    }
    close(pipe[1]);
    long grown = -1;
    if (read(pipe[0], &grown, sizeof grown) != sizeof grown)
        grown = -1;
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return grown;
}

void ReportPeakMemory()
{
    int screenWidth = GetSystemMetric(MetricScreenWidth);
    int screenHeight = GetSystemMetric(MetricScreenHeight);
    std::printf("\nPeak memory of full-picture decodes (MB): ours, libjpeg alone, our buffers "
                "(rgbBuffer + bitmap + basePixels), limit = libjpeg + buffers + 2\n");
    for (const char* file : photoFiles) {
        Photo photo = PhotoOf(file);
        if (photo.width == 0)
            continue;
        for (const Mode& mode : modes) {
            if (mode.thumbnail || mode.first)
                continue;
            ScalePlan plan = ChooseScale(photo.width, photo.height, false, mode.fitMode,
                                         screenWidth, screenHeight);
            double buffers =
                double(PipelineBytes(plan.decodedWidth, plan.decodedHeight, plan.choice, false)) /
                (1024 * 1024);
            long ours =
                PeakGrowthKilobytes([&] { ReleasePicture(DecodeWithPipeline(photo, mode)); });
            long plain = PeakGrowthKilobytes(
                [&] { DecodeWithLibjpegAlone(photo.hostPath, plan.scaleDenom); });
            double limit = plain / 1024.0 + buffers + 2;
            std::printf("  %-26s %-5s ours %7.1f  libjpeg %7.1f  buffers %7.1f  limit %7.1f  %s\n",
                        file, mode.name, ours / 1024.0, plain / 1024.0, buffers, limit,
                        ours >= 0 && ours / 1024.0 <= limit ? "ok" : "OVER");
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const char* folder = getenv("VARNOK_PHOTOS_DIR");
    photosFolder = folder && *folder ? folder : VARNOK_PHOTOS_DIR;
    benchmark::Initialize(&argc, argv);

    DeviceOptions options = {};
    options.headless = true;
    options.deviceRoot = photosFolder.c_str();
    // VARNOK_MODEL names the device model, e.g. "Compaq iPAQ H3800" for the dithered pictures.
    const char* model = getenv("VARNOK_MODEL");
    if (model && *model)
        options.model = model;
    if (!OpenDevice(&options)) {
        std::fprintf(stderr, "the headless device does not open on %s\n", photosFolder.c_str());
        return 1;
    }
    ResetAppState();

    // Before any decode of our own, so every child starts from the same heap.
    ReportPeakMemory();
    std::printf("\n");

    for (const char* file : photoFiles) {
        Photo photo = PhotoOf(file);
        if (photo.width == 0) {
            std::fprintf(stderr, "missing photograph %s\n", photo.hostPath.c_str());
            continue;
        }
        for (const Mode& mode : modes) {
            std::string name = std::string("DecodeJpegFile/") + file + "/" + mode.name;
            benchmark::RegisterBenchmark(name.c_str(), DecodeBench, photo, mode, name)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nDecodeJpegFile / libjpeg alone at the same scale_denom (medians of the paired "
                "rounds of all repetitions):\n");
    for (const auto& [name, r] : results) {
        double ratio = Median(r.ratios);
        std::printf(
            "  %-50s ours %8.2f ms  libjpeg %8.2f ms  ratio %.3f  limit %.2f  %3zu rounds  %s\n",
            name.c_str(), Median(r.oursMs), Median(r.plainMs), ratio, r.limit, r.ratios.size(),
            ratio <= r.limit ? "ok" : "OVER");
    }
    CloseDevice();
    return 0;
}
