// The JPEG pipeline beside libjpeg alone doing the same decode: the same file at the same
// scale_denom with the fast integer IDCT into one row buffer, in paired rounds of alternating
// order, for each photograph as a thumbnail and as a full picture in fit modes 1, 2 and 0 (and
// fit mode 0 again as a first decode, the heap given back to the system before each side).
// Beside them, the floor of fit mode 0: libjpeg alone followed by what no full-picture decode
// can leave out, a fresh bitmap and basePixels of the picture's size, each written once.
// Then, each in a process of its own, the peak memory of every full-picture decode against
// libjpeg alone plus the bitmap and basePixels, and that of stepping through twenty pictures in
// fit mode 2 against libjpeg alone over the same files.
//
// The photographs come from VARNOK_PHOTOS_DIR (the environment variable of that name, or the
// folder the build was configured with); they are copied into a device root of the bench's
// own, beside a 50 MP photograph made from the largest of them. VARNOK_MODEL sets the device
// model, so that the dithered conversion of the models that need it can be measured too.
// VARNOK_VECTOR_LOOPS caps the row kernels' vector loops (0 = the plain loops that a machine
// without SSE2, AVX2 or AVX-512 runs, such as ARM; see LimitVectorLoops).
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "imaging/Brightness.h"
#include "imaging/JpegPipeline.h"
#include "imaging/Pixels16.h"
#include "imaging/SampleRows.h"
#include "platform/TestHooks.h"
#include "platform/runtime/VectorLoops.h"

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
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const sharedPhotoFiles[] = {
    "kleiber-6028x3391.jpg",   "dragonfly-4224x3168.jpg", "aqua-2560x1600.jpg",
    "summer1am-2560x1600.jpg", "honeywave-1080x1920.jpg",
};
// Made from the first of them, enlarged with bilinear sampling to 50 MP.
const char* const largePhotoFile = "kleiber50-9440x5310.jpg";
constexpr int LargePhotoWidth = 9440;
constexpr int LargePhotoHeight = 5310;
const char* const photoFiles[] = {
    "kleiber-6028x3391.jpg",   "dragonfly-4224x3168.jpg", "aqua-2560x1600.jpg",
    "summer1am-2560x1600.jpg", "honeywave-1080x1920.jpg", largePhotoFile,
};
constexpr int SteppingDecodes = 20;
constexpr double PeakMarginMegabytes = 4;

struct Mode {
    const char* name;
    bool thumbnail;
    int fitMode;
    bool first;  // as the first decode of a run: the heap given back before it (untimed)
    bool floor;  // "ours" is libjpeg alone plus two fresh blocks of the bitmap's size written
};
const Mode modes[] = {{"thumbnail", true, 1, false, false},  {"fit1", false, 1, false, false},
                      {"fit2", false, 2, false, false},      {"fit0", false, 0, false, false},
                      {"fit0-first", false, 0, true, false}, {"fit0-floor", false, 0, true, true}};

std::string photosFolder;
std::string rootFolder;  // the device root: the photographs' copies

struct Photo {
    std::string hostPath;
    std::u16string devicePath;
    int width = 0;
    int height = 0;
};

bool ReadSize(Photo* photo)
{
    return ReadJpegSize(photo->hostPath, &photo->width, &photo->height);
}

Photo PhotoOf(const char* file)
{
    Photo photo;
    photo.hostPath = rootFolder + "/" + file;
    photo.devicePath.assign(1, u'\\');
    photo.devicePath.append(file, file + strlen(file));  // the names are ASCII
    ReadSize(&photo);
    return photo;
}

BitmapHandle DecodeWithPipeline(const Photo& photo, const Mode& mode)
{
    return DecodeJpegFile(photo.devicePath.c_str(), PurposeOf(mode.thumbnail), FitOf(mode.fitMode));
}

// The bitmap and basePixels of a full picture of `bytes` each, made from fresh memory as the
// pipeline makes them and written whole once; false when they cannot be had.
bool WriteFreshPictures(size_t bytes)
{
    void* bitmap = AllocateLargeMemory(bytes);
    void* copy = AllocateLargeMemory(bytes);
    bool made = bitmap != nullptr && copy != nullptr;
    if (made) {
        memset(bitmap, 0x5A, bytes);
        memset(copy, 0x5A, bytes);
        benchmark::DoNotOptimize(static_cast<char*>(bitmap)[bytes / 2]);
        benchmark::DoNotOptimize(static_cast<char*>(copy)[bytes / 2]);
    }
    FreeLargeMemory(bitmap);
    FreeLargeMemory(copy);
    return made;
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
        return 1.10;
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
    ScalePlan plan =
        ChooseScale(photo.width, photo.height, PurposeOf(mode.thumbnail), FitOf(mode.fitMode),
                    GetSystemMetric(MetricScreenWidth), GetSystemMetric(MetricScreenHeight));
    int scaleDenom = plan.scaleDenom;
    size_t pictureBytes =
        size_t(RoundUpToEven(plan.choice.outWidth)) * plan.choice.outHeight * sizeof(uint16_t);
    std::vector<double> ours, plain, ratios;
    for (auto _ : state) {
        bool oursFirst = (ours.size() & 1) == 0;
        double oursSeconds = 0, plainSeconds = 0;
        for (int turn = 0; turn < 2; turn++) {
            if (mode.first)
                malloc_trim(0);
            Clock::time_point start = Clock::now();
            if ((turn == 0) == oursFirst && mode.floor) {
                benchmark::DoNotOptimize(DecodeWithLibjpegAlone(photo.hostPath, scaleDenom));
                bool made = WriteFreshPictures(pictureBytes);
                oursSeconds = std::chrono::duration<double>(Clock::now() - start).count();
                if (!made)
                    return state.SkipWithError("no memory for the pictures");
            } else if ((turn == 0) == oursFirst) {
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

double BitmapMegabytes(const ScaleChoice& choice)
{
    return double(RoundUpToEven(choice.outWidth)) * choice.outHeight * 2 / (1024 * 1024);
}

void ReportPeakMemory()
{
    int screenWidth = GetSystemMetric(MetricScreenWidth);
    int screenHeight = GetSystemMetric(MetricScreenHeight);
    std::printf("\nPeak memory of full-picture decodes (MB): ours, libjpeg alone, the bitmap and "
                "basePixels, limit = libjpeg + bitmap + basePixels + %.0f\n",
                PeakMarginMegabytes);
    for (const char* file : photoFiles) {
        Photo photo = PhotoOf(file);
        if (photo.width == 0)
            continue;
        for (const Mode& mode : modes) {
            if (mode.thumbnail || mode.first || mode.floor)
                continue;
            ScalePlan plan = ChooseScale(photo.width, photo.height, LoadPurpose::Viewer,
                                         FitOf(mode.fitMode), screenWidth, screenHeight);
            double pictures = 2 * BitmapMegabytes(plan.choice);
            long ours =
                PeakGrowthKilobytes([&] { ReleasePicture(DecodeWithPipeline(photo, mode)); });
            long plain = PeakGrowthKilobytes(
                [&] { DecodeWithLibjpegAlone(photo.hostPath, plan.scaleDenom); });
            double limit = plain / 1024.0 + pictures + PeakMarginMegabytes;
            std::printf("  %-26s %-5s ours %7.1f  libjpeg %7.1f  pictures %7.1f  limit %7.1f  %s\n",
                        file, mode.name, ours / 1024.0, plain / 1024.0, pictures, limit,
                        ours >= 0 && ours / 1024.0 <= limit ? "ok" : "OVER");
        }
    }
}

// The viewer stepping through twenty pictures in fit mode 2, the photographs in turn, each
// picture let go before the next is decoded; libjpeg alone decodes the same files at the same
// scales.
void ReportSteppingPeak()
{
    int screenWidth = GetSystemMetric(MetricScreenWidth);
    int screenHeight = GetSystemMetric(MetricScreenHeight);
    std::vector<Photo> photos;
    for (const char* file : photoFiles) {
        Photo photo = PhotoOf(file);
        if (photo.width != 0)
            photos.push_back(photo);
    }
    if (photos.empty())
        return;
    const Mode fit2 = {"fit2", false, 2, false, false};
    long ours = PeakGrowthKilobytes([&] {
        BitmapHandle shown = NoHandle;
        for (int i = 0; i < SteppingDecodes; i++) {
            ReleasePicture(shown);
            shown = DecodeWithPipeline(photos[i % photos.size()], fit2);
        }
        ReleasePicture(shown);
    });
    long plain = PeakGrowthKilobytes([&] {
        for (int i = 0; i < SteppingDecodes; i++) {
            const Photo& photo = photos[i % photos.size()];
            int scaleDenom = ChooseScale(photo.width, photo.height, LoadPurpose::Viewer,
                                         FitFineSteps, screenWidth, screenHeight)
                                 .scaleDenom;
            DecodeWithLibjpegAlone(photo.hostPath, scaleDenom);
        }
    });
    std::printf("\nPeak memory stepping through %d pictures in fit mode 2 (MB): ours %.1f  "
                "libjpeg alone %.1f\n",
                SteppingDecodes, ours / 1024.0, plain / 1024.0);
}

// [SECTION] The device root: copies of the photographs, and the 50 MP one made from the first.

bool CopyPhotographs()
{
    std::error_code error;
    std::filesystem::create_directories(rootFolder, error);
    for (const char* file : sharedPhotoFiles) {
        std::filesystem::copy_file(photosFolder + "/" + file, rootFolder + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "missing photograph %s/%s\n", photosFolder.c_str(), file);
            return false;
        }
    }
    return true;
}

bool MakeLargePhotograph()
{
    return WriteEnlargedJpeg(rootFolder + "/" + sharedPhotoFiles[0],
                             rootFolder + "/" + largePhotoFile, LargePhotoWidth, LargePhotoHeight);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* folder = getenv("VARNOK_PHOTOS_DIR");
    photosFolder = folder && *folder ? folder : VARNOK_PHOTOS_DIR;
    benchmark::Initialize(&argc, argv);
    const char* loops = getenv("VARNOK_VECTOR_LOOPS");
    if (loops && *loops)
        LimitVectorLoops(std::atoi(loops));
    std::printf("vector loops: level %d\n", VectorLoopLevel());
    std::filesystem::path benchFolder = MakeBenchFolder("jpeg-decode");
    rootFolder = (benchFolder / "root").string();
    if (!CopyPhotographs() || !MakeLargePhotograph()) {
        std::fprintf(stderr, "the photographs cannot be laid out in %s\n", rootFolder.c_str());
        return 1;
    }

    DeviceOptions options = {};
    options.headless = true;
    options.deviceRoot = rootFolder.c_str();
    // VARNOK_MODEL names the device model, e.g. "Compaq iPAQ H3800" for the dithered pictures.
    const char* model = getenv("VARNOK_MODEL");
    if (model && *model)
        options.model = model;
    if (!OpenDevice(&options)) {
        std::fprintf(stderr, "the headless device does not open on %s\n", rootFolder.c_str());
        return 1;
    }
    ResetAppState();

    // Before any decode of our own, so every child starts from the same heap.
    ReportPeakMemory();
    ReportSteppingPeak();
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
        std::printf("  %-50s ours %8.2f ms  libjpeg %8.2f ms  ratio %.3f (middle half %.3f-%.3f)  "
                    "limit %.2f  %3zu rounds  %s\n",
                    name.c_str(), Median(r.oursMs), Median(r.plainMs), ratio,
                    Quantile(r.ratios, 0.25), Quantile(r.ratios, 0.75), r.limit, r.ratios.size(),
                    ratio <= r.limit ? "ok" : "OVER");
    }
    CloseDevice();
    std::error_code error;
    std::filesystem::remove_all(benchFolder, error);
    return 0;
}
