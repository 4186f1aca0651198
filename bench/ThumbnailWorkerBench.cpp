// The thumbnails of a folder of 100 real JPEGs below 500000 bytes, made the program's own way:
// ScanFolder on a headless device whose root holds the folder, the worker thread it starts,
// and every ThumbnailReady handled by the main window's procedure (which stores the thumbnail
// and repaints the first page). Beside it, in the same rounds: libjpeg alone decoding the same
// files at scale_denom 8 with the fast integer IDCT into one row buffer, and the JPEG pipeline
// called for each thumbnail on this thread, which tells the decode's share from the worker's.
// The same three ways then run on 100 JPEGs of 8x8 pixels, whose decode costs next to nothing,
// so the worker's own cost per thumbnail shows. Each way is given in wall-clock time and in
// the process's CPU time: the worker runs at the lowest ordinary priority, so on a machine
// whose cores are all busy it waits, by design, and only the CPU time tells work from waiting.
//
// The photographs are found at run time, in the folders (searched with their sub-folders)
// named on the command line or in VARNOK_THUMBNAIL_PHOTOS (separated by ':'); by default
// VARNOK_PHOTOS_DIR and the folders Debian's wallpaper packages install into, which
// `VARNOK_SETUP_WALLPAPERS=1 scripts/setup` installs. A file qualifies when its name ends
// ".jpg" or ".jpeg", it is below 500000 bytes and libjpeg reads its header; files with the same
// bytes count once. The packages hold fewer than 100 distinct such photographs (most of their
// smaller sizes are links to one large file), so the 100 files of the folder are the distinct
// photographs in turn, each under names of its own, copied into a temporary device root; the
// output says how many are distinct. With fewer than 30 distinct ones the benchmark says so and
// runs nothing.
#include "app/AppState.h"
#include "app/Shell.h"
#include "bench/BenchSupport.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "imaging/ImageLoad.h"
#include "imaging/JpegPipeline.h"
#include "tests/browser/TestWorkers.h"
#include "tools/encoders/Encoders.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int PhotoCount = 100;
constexpr size_t DistinctNeeded = 30;
constexpr uintmax_t SizeLimit = 500000;
constexpr double RatioLimit = 1.15;
const char* const WallpaperFolders[] = {"/usr/share/backgrounds", "/usr/share/wallpapers"};

fs::path benchFolder;     // holds root/photos and the settings file
int denomEightCount = 0;  // how many the pipeline itself decodes at scale 1/8

// Rounds of each benchmark: VARNOK_BENCH_ROUNDS when set.
int Rounds(int usual)
{
    const char* rounds = std::getenv("VARNOK_BENCH_ROUNDS");
    return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : usual;
}

// [SECTION] Finding the photographs

bool HasJpegName(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".jpg" || extension == ".jpeg";
}

std::vector<std::string> SearchFolders(int argc, char** argv)
{
    std::vector<std::string> folders;
    for (int i = 1; i < argc; i++)
        folders.push_back(argv[i]);
    const char* named = std::getenv("VARNOK_THUMBNAIL_PHOTOS");
    if (folders.empty() && named && *named) {
        std::string list = named;
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    if (folders.empty()) {
        const char* photos = std::getenv("VARNOK_PHOTOS_DIR");
        folders.push_back(photos && *photos ? photos : VARNOK_PHOTOS_DIR);
        for (const char* folder : WallpaperFolders)
            folders.push_back(folder);
    }
    return folders;
}

// Every qualifying file under the folders, sorted by path; of files with the same bytes only
// the first.
std::vector<std::string> QualifyingPhotos(const std::vector<std::string>& folders)
{
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        std::error_code error;
        fs::recursive_directory_iterator walk(folder, error), end;
        for (; !error && walk != end; walk.increment(error)) {
            const fs::directory_entry& item = *walk;
            std::error_code itemError;
            if (!item.is_regular_file(itemError) || !HasJpegName(item.path()))
                continue;
            uintmax_t size = item.file_size(itemError);
            int width = 0, height = 0;
            if (!itemError && size < SizeLimit &&
                ReadJpegSize(item.path().string(), &width, &height))
                found.push_back(fs::canonical(item.path(), itemError).string());
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::string> distinct;
    std::vector<std::vector<uint8_t>> contents;
    for (const std::string& path : found) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, &bytes) ||
            std::find(contents.begin(), contents.end(), bytes) != contents.end())
            continue;
        contents.push_back(std::move(bytes));
        distinct.push_back(path);
    }
    return distinct;
}

// A device folder of PhotoCount files: its host and device paths, in list order.
struct PictureSet {
    const char* name;
    std::u16string folder;  // device path
    std::vector<std::string> hostPaths;
    std::vector<std::u16string> devicePaths;
};
PictureSet photoSet = {"100 real JPEGs", u"\\photos", {}, {}};
PictureSet tinySet = {"100 JPEGs of 8x8 pixels", u"\\tiny", {}, {}};

void AddFile(PictureSet* set, const std::string& hostPath, const std::string& name)
{
    set->hostPaths.push_back(hostPath);
    std::u16string device = set->folder + u"\\" + std::u16string(name.begin(), name.end());
    set->devicePaths.push_back(device);
}

// Copies the photographs in turn into root/photos until it holds PhotoCount files.
bool MakePhotoFolder(const std::vector<std::string>& photos)
{
    fs::path folder = benchFolder / "root" / "photos";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return false;
    for (int i = 0; i < PhotoCount; i++) {
        const std::string& source = photos[size_t(i) % photos.size()];
        char name[32];
        std::snprintf(name, sizeof name, "photo %03d.jpg", i);  // list order is this order
        fs::copy_file(source, folder / name, error);
        if (error)
            return false;
        AddFile(&photoSet, (folder / name).string(), name);
        int width = 0, height = 0;
        ReadJpegSize(source, &width, &height);
        // A thumbnail's scale does not depend on the screen.
        if (ChooseScale(width, height, LoadPurpose::Thumbnail, FitWholeSteps, 1, 1).scaleDenom == 8)
            denomEightCount++;
    }
    return true;
}

// Pictures whose decode costs next to nothing, so that what the worker path costs beyond the
// pipeline is its own: the scan, the thread, the hand-over, the post and the message.
bool MakeTinyFolder()
{
    fs::path folder = benchFolder / "root" / "tiny";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return false;
    for (int i = 0; i < PhotoCount; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "tiny %03d.jpg", i);
        std::string path = (folder / name).string();
        bool written = WriteRgbJpeg(path, 8, 8, [i](int, unsigned char* row) {
            for (int x = 0; x < 8 * 3; x++)
                row[x] = JSAMPLE(i * 2 + x);
        });
        if (!written)
            return false;
        AddFile(&tinySet, path, name);
    }
    return true;
}

// [SECTION] The three ways

// libjpeg alone at scale 1/8.
bool LibjpegAlone(const PictureSet& set)
{
    uint32_t sum = 0;
    for (const std::string& path : set.hostPaths)
        sum += DecodeWithLibjpegAlone(path, 8);
    benchmark::DoNotOptimize(sum);
    return true;
}

// The JPEG pipeline for each thumbnail, one after the other on this thread.
bool PipelineHere(const PictureSet& set)
{
    bool all = true;
    for (const std::u16string& path : set.devicePaths) {
        BitmapHandle bitmap =
            LoadImageFile(NoHandle, path.c_str(), LoadPurpose::Thumbnail, FitWholeSteps);
        all = all && bitmap != NoHandle;
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
    }
    return all;
}

int StoredThumbnails()
{
    int stored = 0;
    for (int32_t i = 0; i < appState.folderList.entryCount; i++)
        stored += appState.folderList.entries[i].thumbnail != NoHandle;
    return stored;
}

struct Sample {
    double seconds;     // wall clock
    double cpuSeconds;  // of the whole process
    double handlingSeconds;
};

// The program's path: the scan starts the worker; when it has ended, the main window handles
// every ThumbnailReady it posted. The list of the round before is cleared first, untimed.
bool WorkerPath(const PictureSet& set, Sample* sample)
{
    ClearFolderList();
    appState.folderList.entryCount = 0;
    CopyWide(appState.currentFolder, set.folder.c_str());
    double cpu = ProcessCpuSeconds();
    BenchClock::time_point start = BenchClock::now();
    ScanFolder(appState.currentFolder);
    WaitForAllThreads();
    BenchClock::time_point loaded = BenchClock::now();
    HandlePosted();
    sample->seconds = SecondsSince(start);
    sample->cpuSeconds = ProcessCpuSeconds() - cpu;
    sample->handlingSeconds = SecondsSince(loaded);
    return StoredThumbnails() == PhotoCount;
}

template <typename Work> bool Timed(Work work, const PictureSet& set, Sample* sample)
{
    double cpu = ProcessCpuSeconds();
    BenchClock::time_point start = BenchClock::now();
    bool ok = work(set);
    sample->seconds = SecondsSince(start);
    sample->cpuSeconds = ProcessCpuSeconds() - cpu;
    sample->handlingSeconds = 0;
    return ok;
}

// [SECTION] The benchmark: paired rounds

enum Way { Worker, Libjpeg, Pipeline, WayCount };
const char* const WayNames[WayCount] = {
    "worker path (ScanFolder, worker, every ThumbnailReady handled)",
    "libjpeg alone at scale 1/8",
    "the JPEG pipeline alone, on this thread",
};

struct Figures {
    int rounds = 0;
    double ms[WayCount] = {};
    double cpuMs[WayCount] = {};
    double ratio[WayCount] = {};  // median of each round's way / libjpeg
    double cpuRatio[WayCount] = {};
    double handlingMs = 0;
};
Figures photoFigures, tinyFigures;

// Each round runs the three ways once, in an order that turns from round to round, so that
// each meets the same state of the machine; the figures are medians over the rounds.
void ThumbnailsBench(benchmark::State& state, const PictureSet* set, Figures* figures)
{
    std::vector<double> ms[WayCount], cpuMs[WayCount], ratio[WayCount], cpuRatio[WayCount];
    std::vector<double> handling;
    for (auto _ : state) {
        Sample samples[WayCount];
        bool ok = true;
        int turn = int(handling.size() % WayCount);
        for (int step = 0; step < WayCount; step++) {
            int way = (turn + step) % WayCount;
            if (way == Worker)
                ok = WorkerPath(*set, &samples[way]) && ok;
            else if (way == Libjpeg)
                ok = Timed(LibjpegAlone, *set, &samples[way]) && ok;
            else
                ok = Timed(PipelineHere, *set, &samples[way]) && ok;
        }
        if (!ok)
            return state.SkipWithError("a thumbnail was not made");
        state.SetIterationTime(samples[Worker].seconds);
        for (int way = 0; way < WayCount; way++) {
            ms[way].push_back(samples[way].seconds * 1000);
            cpuMs[way].push_back(samples[way].cpuSeconds * 1000);
            ratio[way].push_back(samples[way].seconds / samples[Libjpeg].seconds);
            cpuRatio[way].push_back(samples[way].cpuSeconds / samples[Libjpeg].cpuSeconds);
        }
        handling.push_back(samples[Worker].handlingSeconds * 1000);
    }
    figures->rounds = int(handling.size());
    for (int way = 0; way < WayCount; way++) {
        figures->ms[way] = Median(ms[way]);
        figures->cpuMs[way] = Median(cpuMs[way]);
        figures->ratio[way] = Median(ratio[way]);
        figures->cpuRatio[way] = Median(cpuRatio[way]);
    }
    figures->handlingMs = Median(handling);
    state.counters["libjpeg_ms"] = figures->ms[Libjpeg];
    state.counters["pipeline_ms"] = figures->ms[Pipeline];
    state.counters["ratio"] = figures->ratio[Worker];
}

void ReportSet(const PictureSet& set, const Figures& f)
{
    std::printf("\n%s, medians of %d paired rounds: wall clock, and CPU time of the process\n",
                set.name, f.rounds);
    for (int way = 0; way < WayCount; way++)
        std::printf("  %-64s %8.2f ms (%.3f x libjpeg)   CPU %8.2f ms (%.3f x)\n", WayNames[way],
                    f.ms[way], f.ratio[way], f.cpuMs[way], f.cpuRatio[way]);
    std::printf("  per thumbnail: worker path %.3f ms, libjpeg %.3f ms, pipeline %.3f ms; the "
                "worker's own (worker path - pipeline) %.3f ms wall, %.3f ms CPU, of which "
                "handling ThumbnailReady %.3f ms\n",
                f.ms[Worker] / PhotoCount, f.ms[Libjpeg] / PhotoCount, f.ms[Pipeline] / PhotoCount,
                (f.ms[Worker] - f.ms[Pipeline]) / PhotoCount,
                (f.cpuMs[Worker] - f.cpuMs[Pipeline]) / PhotoCount, f.handlingMs / PhotoCount);
}

void Report()
{
    if (photoFigures.rounds == 0)
        return;
    ReportSet(tinySet, tinyFigures);
    ReportSet(photoSet, photoFigures);
    std::printf("\n%d thumbnails of real JPEGs below 500000 bytes (%d of them at scale 1/8 in "
                "the pipeline too): worker path %.2f ms, libjpeg alone %.2f ms, ratio %.3f, "
                "limit %.2f  %s\n",
                PhotoCount, denomEightCount, photoFigures.ms[Worker], photoFigures.ms[Libjpeg],
                photoFigures.ratio[Worker], RatioLimit,
                photoFigures.ratio[Worker] <= RatioLimit ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> folders = SearchFolders(argc, argv);
    std::vector<std::string> photos = QualifyingPhotos(folders);
    if (photos.size() < DistinctNeeded) {
        std::printf("ThumbnailWorkerBench skipped: %zu distinct JPEGs below 500000 bytes found, "
                    "%zu needed, in:\n",
                    photos.size(), DistinctNeeded);
        for (const std::string& folder : folders)
            std::printf("  %s\n", folder.c_str());
        std::printf("Install Debian's wallpaper packages (VARNOK_SETUP_WALLPAPERS=1 "
                    "scripts/setup), or name folders in VARNOK_THUMBNAIL_PHOTOS or on the "
                    "command line.\n");
        return 0;
    }
    benchFolder = MakeBenchFolder("thumbnail");
    if (!MakePhotoFolder(photos) || !MakeTinyFolder() || !OpenBenchDeviceWithWindow(benchFolder)) {
        std::fprintf(stderr, "cannot make the device folder or open the headless device\n");
        fs::remove_all(benchFolder);
        return 1;
    }
    size_t used = std::min(photos.size(), size_t(PhotoCount));
    size_t fewest = PhotoCount / used;
    size_t most = fewest + (PhotoCount % used != 0);
    std::printf("%zu distinct JPEGs below 500000 bytes found; the folder holds %d files, the "
                "photographs in turn, each %zu to %zu times\n",
                photos.size(), PhotoCount, fewest, most);

    benchmark::RegisterBenchmark("ThumbnailWorker/tiny", ThumbnailsBench, &tinySet, &tinyFigures)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(Rounds(60));
    benchmark::RegisterBenchmark("ThumbnailWorker/photos", ThumbnailsBench, &photoSet,
                                 &photoFigures)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(Rounds(15));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Report();

    CloseBenchDevice(benchFolder);
    return 0;
}
