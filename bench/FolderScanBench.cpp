// Listing a folder of 512 entries (the parent entry, 40 sub-folders and 471 picture files)
// with ScanFolder, beside the least any listing must do: two bare passes of readdir over the
// same folder.
#include "app/AppState.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path benchFolder;
std::string hostFolder;

bool OpenScanDevice()
{
    benchFolder = MakeBenchFolder("scan");
    fs::path folder = benchFolder / "root" / "Pictures";
    fs::create_directories(folder);
    for (int i = 0; i < 40; ++i)
        fs::create_directory(folder / ("album " + std::to_string(100 + i)));
    // Sparse files of 600000 bytes: the worker each scan starts skips every one of them
    // without opening it (they are too large for thumbnails), so the figure stays the
    // listing's and no decoding competes with it.
    for (int i = 0; i < 471; ++i) {
        fs::path file = folder / ("holiday photo " + std::to_string(1000 + i) + ".png");
        std::ofstream{file};
        fs::resize_file(file, 600000);
    }
    hostFolder = folder.string();
    if (!OpenBenchDevice(benchFolder))
        return false;
    CopyWide(appState.currentFolder, u"\\Pictures");
    return ScanFolder(appState.currentFolder) &&
           appState.folderList.entryCount == FolderListCapacity;
}

void ScanFolderBench(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanFolder(appState.currentFolder));
    WaitForThumbnailWorkers();
}
BENCHMARK(ScanFolderBench)->Unit(benchmark::kMicrosecond);

void TwoDirectoryReadsBench(benchmark::State& state)
{
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            DIR* folder = opendir(hostFolder.c_str());
            while (dirent* entry = readdir(folder))
                benchmark::DoNotOptimize(entry->d_name[0]);
            closedir(folder);
        }
    }
}
BENCHMARK(TwoDirectoryReadsBench)->Unit(benchmark::kMicrosecond);

// What a folder search gives on Linux costs a stat per file besides the read: the same two
// passes, each file's size asked for as a search reports it.
void TwoDirectoryReadsWithSizesBench(benchmark::State& state)
{
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            DIR* folder = opendir(hostFolder.c_str());
            while (dirent* entry = readdir(folder)) {
                struct stat info;
                if (entry->d_type != DT_DIR)
                    fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW);
                benchmark::DoNotOptimize(info.st_size);
            }
            closedir(folder);
        }
    }
}
BENCHMARK(TwoDirectoryReadsWithSizesBench)->Unit(benchmark::kMicrosecond);

// The scan's time as a multiple of the bare reads'.
void PrintRatios(const RatioReporter& times)
{
    double scan, plain, sized;
    if (!times.Time("ScanFolderBench", &scan))
        return;
    if (times.Time("TwoDirectoryReadsBench", &plain) && plain > 0)
        std::printf("ScanFolder of 512 entries: %.1f us, %.2fx two bare directory reads "
                    "(%.1f us)\n",
                    scan, scan / plain, plain);
    if (times.Time("TwoDirectoryReadsWithSizesBench", &sized) && sized > 0)
        std::printf("ScanFolder of 512 entries: %.1f us, %.2fx two directory reads with "
                    "sizes (%.1f us)\n",
                    scan, scan / sized, sized);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!OpenScanDevice()) {
        std::fprintf(stderr, "cannot open the headless device for the benchmark\n");
        return 1;
    }
    RatioReporter reporter(PrintRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    WaitForThumbnailWorkers();
    ClearFolderList();
    CloseDevice();
    fs::remove_all(benchFolder);
    return 0;
}
