// The thumbnails of a folder of 512 camera-sized JPEGs of 3 to 8 MB, with the thumbnail limit
// lifted (--thumbnail-limit=0), made the program's own way: ScanFolder on a headless device,
// the worker thread it starts (one file at a time, at the lowest priority), and every
// ThumbnailReady handled by the main window's procedure. Beside it, in the same rounds: libjpeg
// alone decoding the same files at scale_denom 8 with the fast integer IDCT into one row
// buffer, and the JPEG pipeline called for each thumbnail on this thread.
//
// The files are made at set-up from the real photographs in VARNOK_PHOTOS_DIR: each one
// enlarged when it is small, given the fine grain of a camera's sensor (which is what makes
// camera files this large), and re-encoded at the first quality from 90 up that makes a file of
// 3 to 8 MB, once untagged and once tagged with EXIF orientation 6 as phones write them; the
// 512 files are these in turn, copied under names of their own into a temporary device root,
// and removed at the end. The folder list holds 512 entries, the parent entry one of them, so
// 511 of the files are listed and get thumbnails; the other two ways take the same 511.
#include "app/AppState.h"
#include "app/Shell.h"
#include "bench/BenchSupport.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "imaging/ImageLoad.h"
#include "tests/browser/TestWorkers.h"
#include "tools/encoders/Encoders.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int FileCount = 512;
constexpr int ListedCount = FolderListCapacity - 1;  // after the parent entry
constexpr int GrainLevels = 6;                       // from -3 to +2 on each sample
constexpr uintmax_t SmallestFile = 3000000;
constexpr uintmax_t LargestFile = 8000000;
constexpr int EnlargedSide = 4000;  // a smaller photograph is enlarged to about this
const int Qualities[] = {90, 92, 95, 97, 99, 100};

fs::path benchFolder;
std::vector<std::string> hostPaths;
std::vector<std::u16string> devicePaths;
const char16_t* const DeviceFolder = u"\\photos";
uintmax_t totalBytes = 0;

int Rounds(int usual)
{
    const char* rounds = std::getenv("VARNOK_BENCH_ROUNDS");
    return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : usual;
}

// [SECTION] Making the files

// The whole picture as RGB; false when libjpeg cannot read it.
bool DecodeWhole(const std::string& path, EncoderPicture* picture)
{
    picture->channels = 3;
    return ::DecodeWhole(path, &picture->samples, &picture->width, &picture->height);
}

// Enlarged by the smallest whole factor that takes the longer side to EnlargedSide, with
// bilinear filtering.
EncoderPicture Enlarged(const EncoderPicture& from)
{
    int longer = std::max(from.width, from.height);
    int factor = longer >= EnlargedSide ? 1 : (EnlargedSide + longer - 1) / longer;
    if (factor == 1)
        return from;
    EncoderPicture to = {from.width * factor, from.height * factor, 3, {}};
    to.samples.resize(size_t(to.width) * to.height * 3);
    for (int y = 0; y < to.height; y++) {
        int y0 = std::min(y / factor, from.height - 1), y1 = std::min(y0 + 1, from.height - 1);
        int fy = y % factor;
        for (int x = 0; x < to.width; x++) {
            int x0 = std::min(x / factor, from.width - 1), x1 = std::min(x0 + 1, from.width - 1);
            int fx = x % factor;
            for (int c = 0; c < 3; c++) {
                auto at = [&](int px, int py) {
                    return int(from.samples[(size_t(py) * from.width + px) * 3 + c]);
                };
                int top = at(x0, y0) * (factor - fx) + at(x1, y0) * fx;
                int bottom = at(x0, y1) * (factor - fx) + at(x1, y1) * fx;
                to.samples[(size_t(y) * to.width + x) * 3 + c] =
                    uint8_t((top * (factor - fy) + bottom * fy) / (factor * factor));
            }
        }
    }
    return to;
}

void AddGrain(EncoderPicture* picture)
{
    for (size_t i = 0; i < picture->samples.size(); i++) {
        uint32_t h = uint32_t(i) * 0x9E3779B1u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 13;
        int value = picture->samples[i] + int(h % GrainLevels) - GrainLevels / 2;
        picture->samples[i] = uint8_t(std::clamp(value, 0, 255));
    }
}

// The photograph re-encoded into a file of 3 to 8 MB, untagged and tagged; none when no
// quality gives such a size.
std::vector<std::vector<uint8_t>> Variants(const std::string& path)
{
    EncoderPicture picture;
    if (!DecodeWhole(path, &picture))
        return {};
    picture = Enlarged(picture);
    AddGrain(&picture);
    for (int quality : Qualities) {
        JpegOptions options;
        options.quality = quality;
        std::vector<uint8_t> plain = EncodeJpeg(picture, options);
        if (plain.size() > LargestFile)
            return {};
        if (plain.size() < SmallestFile)
            continue;
        options.exifOrientation = 6;
        return {plain, EncodeJpeg(picture, options)};
    }
    return {};
}

bool MakeFolder(const std::string& photosFolder)
{
    std::vector<std::string> photos;
    std::error_code error;
    for (const fs::directory_entry& item : fs::directory_iterator(photosFolder, error))
        if (item.path().extension() == ".jpg")
            photos.push_back(item.path().string());
    std::sort(photos.begin(), photos.end());
    fs::path folder = benchFolder / "root" / "photos";
    fs::create_directories(folder, error);
    if (error)
        return false;
    std::vector<std::string> made;
    for (const std::string& photo : photos)
        for (const std::vector<uint8_t>& variant : Variants(photo)) {
            std::string name = (folder / ("source " + std::to_string(made.size()))).string();
            if (!WriteEncodedFile(name, variant))
                return false;
            made.push_back(name);
            std::printf("  %s: %zu bytes%s\n", fs::path(photo).filename().c_str(), variant.size(),
                        made.size() % 2 == 0 ? ", tagged 6" : "");
        }
    if (made.empty())
        return false;
    for (int i = 0; i < FileCount; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "photo %03d.jpg", i);  // list order is this order
        fs::copy_file(made[size_t(i) % made.size()], folder / name, error);
        if (error)
            return false;
        totalBytes += fs::file_size(folder / name);
        hostPaths.push_back((folder / name).string());
        devicePaths.push_back(std::u16string(DeviceFolder) + u"\\" +
                              std::u16string(name, name + std::strlen(name)));
    }
    for (const std::string& source : made)
        fs::remove(source);
    std::printf("%d files of %.1f MB on average, %zu distinct\n", FileCount,
                double(totalBytes) / FileCount / 1e6, made.size());
    return true;
}

// [SECTION] The three ways

bool LibjpegAlone()
{
    uint32_t sum = 0;
    for (int i = 0; i < ListedCount; i++)
        sum += DecodeWithLibjpegAlone(hostPaths[size_t(i)], 8);
    benchmark::DoNotOptimize(sum);
    return true;
}

bool PipelineHere()
{
    bool all = true;
    for (int i = 0; i < ListedCount; i++) {
        BitmapHandle bitmap = LoadImageFile(NoHandle, devicePaths[size_t(i)].c_str(),
                                            LoadPurpose::Thumbnail, FitWholeSteps);
        all = all && bitmap != NoHandle;
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
    }
    return all;
}

// The program's path: the scan starts the worker; when it has ended the main window handles
// every ThumbnailReady. The list of the round before is cleared first, untimed.
bool WorkerPath()
{
    ClearFolderList();
    appState.folderList.entryCount = 0;
    CopyWide(appState.currentFolder, DeviceFolder);
    ScanFolder(appState.currentFolder);
    WaitForAllThreads();
    HandlePosted();
    int stored = 0;
    for (int32_t i = 0; i < appState.folderList.entryCount; i++)
        stored += appState.folderList.entries[i].thumbnail != NoHandle;
    return stored == ListedCount;
}

// [SECTION] The benchmark: rounds of the three ways in turning order

enum Way { Worker, Libjpeg, Pipeline, WayCount };
const char* const WayNames[WayCount] = {
    "worker path (ScanFolder, worker, every ThumbnailReady handled)",
    "libjpeg alone at scale 1/8",
    "the JPEG pipeline alone, on this thread",
};
bool (*const WayWork[WayCount])() = {WorkerPath, LibjpegAlone, PipelineHere};

struct Figures {
    int rounds = 0;
    double ms[WayCount] = {};
    double cpuMs[WayCount] = {};
    double ratio[WayCount] = {};  // median of each round's way / libjpeg
    double cpuRatio[WayCount] = {};
} figures;

void LargeThumbnailsBench(benchmark::State& state)
{
    std::vector<double> ms[WayCount], cpuMs[WayCount], ratio[WayCount], cpuRatio[WayCount];
    int round = 0;
    for (auto _ : state) {
        double seconds[WayCount], cpuSeconds[WayCount];
        for (int step = 0; step < WayCount; step++) {
            int way = (round + step) % WayCount;
            double cpu = ProcessCpuSeconds();
            BenchClock::time_point start = BenchClock::now();
            if (!WayWork[way]())
                return state.SkipWithError("a thumbnail was not made");
            seconds[way] = SecondsSince(start);
            cpuSeconds[way] = ProcessCpuSeconds() - cpu;
        }
        round++;
        state.SetIterationTime(seconds[Worker]);
        for (int way = 0; way < WayCount; way++) {
            ms[way].push_back(seconds[way] * 1000);
            cpuMs[way].push_back(cpuSeconds[way] * 1000);
            ratio[way].push_back(seconds[way] / seconds[Libjpeg]);
            cpuRatio[way].push_back(cpuSeconds[way] / cpuSeconds[Libjpeg]);
        }
    }
    figures.rounds = round;
    for (int way = 0; way < WayCount; way++) {
        figures.ms[way] = Median(ms[way]);
        figures.cpuMs[way] = Median(cpuMs[way]);
        figures.ratio[way] = Median(ratio[way]);
        figures.cpuRatio[way] = Median(cpuRatio[way]);
    }
    state.counters["libjpeg_ms"] = figures.ms[Libjpeg];
    state.counters["ratio"] = figures.ratio[Worker];
}

void Report()
{
    if (figures.rounds == 0)
        return;
    std::printf("\n%d JPEGs of 3 to 8 MB (%.2f GB) in a folder, %d of them listed, thumbnail "
                "limit lifted; medians of %d rounds: wall clock, and CPU time of the process\n",
                FileCount, double(totalBytes) / 1e9, ListedCount, figures.rounds);
    for (int way = 0; way < WayCount; way++)
        std::printf("  %-64s %9.1f ms (%.3f x libjpeg)   CPU %9.1f ms (%.3f x)\n", WayNames[way],
                    figures.ms[way], figures.ratio[way], figures.cpuMs[way], figures.cpuRatio[way]);
    std::printf("  per thumbnail: worker path %.2f ms, libjpeg %.2f ms, pipeline %.2f ms\n",
                figures.ms[Worker] / ListedCount, figures.ms[Libjpeg] / ListedCount,
                figures.ms[Pipeline] / ListedCount);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const char* photos = std::getenv("VARNOK_PHOTOS_DIR");
    std::string photosFolder = photos && *photos ? photos : VARNOK_PHOTOS_DIR;
    benchFolder = MakeBenchFolder("large-thumbnail");
    std::printf("Making the folder from the photographs in %s:\n", photosFolder.c_str());
    if (!MakeFolder(photosFolder)) {
        std::printf("LargeThumbnailBench skipped: no photograph there makes a file of 3 to 8 MB\n");
        fs::remove_all(benchFolder);
        return 0;
    }
    if (!OpenBenchDeviceWithWindow(benchFolder, NoThumbnailLimit)) {
        std::fprintf(stderr, "cannot open the headless device\n");
        fs::remove_all(benchFolder);
        return 1;
    }
    benchmark::RegisterBenchmark("LargeThumbnails/512", LargeThumbnailsBench)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(Rounds(3));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Report();

    CloseBenchDevice(benchFolder);
    return 0;
}
