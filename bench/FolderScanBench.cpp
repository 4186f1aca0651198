// Listing a folder of 512 entries (the parent entry, 40 sub-folders and 471 picture files)
// with ScanFolder, beside two bare passes of readdir over the same folder, and beside the same
// two passes with the stat per file that a size costs on Linux.
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path benchFolder;
std::string hostFolder;
char figures[512];  // of the last run, the one Google Benchmark reports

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

void ScanOnce()
{
    benchmark::DoNotOptimize(ScanFolder(appState.currentFolder));
}

void TwoDirectoryReads()
{
    for (int pass = 0; pass < 2; ++pass) {
        DIR* folder = opendir(hostFolder.c_str());
        while (dirent* entry = readdir(folder))
            benchmark::DoNotOptimize(entry->d_name[0]);
        closedir(folder);
    }
}

// The least a listing with sizes can do on Linux: the same two passes, the first learning each
// item's kind from the read itself, the second asking each file's size, which costs a stat.
void TwoDirectoryReadsWithSizes()
{
    for (int pass = 0; pass < 2; ++pass) {
        DIR* folder = opendir(hostFolder.c_str());
        while (dirent* entry = readdir(folder)) {
            struct stat info = {};
            if (pass == 1 && entry->d_type == DT_REG)
                fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW);
            benchmark::DoNotOptimize(info.st_size);
        }
        closedir(folder);
    }
}

// Each round lists the folder once each way, in a turning order, so that the three meet the
// same state of the machine; the figures are the medians of the rounds and of their ratios.
void ScanFolderBench(benchmark::State& state)
{
    void (*const ways[3])() = {ScanOnce, TwoDirectoryReads, TwoDirectoryReadsWithSizes};
    std::vector<double> micros[3], overBare, overSized;
    for (auto _ : state) {
        double seconds[3];
        for (int turn = 0; turn < 3; ++turn) {
            int way = (turn + int(overBare.size())) % 3;
            BenchClock::time_point start = BenchClock::now();
            ways[way]();
            seconds[way] = SecondsSince(start);
        }
        state.SetIterationTime(seconds[0]);
        for (int way = 0; way < 3; ++way)
            micros[way].push_back(seconds[way] * 1e6);
        overBare.push_back(seconds[0] / seconds[1]);
        overSized.push_back(seconds[0] / seconds[2]);
    }
    WaitForThumbnailWorkers();
    if (overBare.empty())
        return;
    state.counters["bare_us"] = Median(micros[1]);
    state.counters["sized_us"] = Median(micros[2]);
    std::snprintf(figures, sizeof figures,
                  "ScanFolder of 512 entries: %.1f us; %.2fx two bare directory reads (%.1f us); "
                  "%.2fx two directory reads with sizes (%.1f us); medians of %zu rounds\n",
                  Median(micros[0]), Median(overBare), Median(micros[1]), Median(overSized),
                  Median(micros[2]), overBare.size());
}
BENCHMARK(ScanFolderBench)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!OpenScanDevice()) {
        std::fprintf(stderr, "cannot open the headless device for the benchmark\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%s", figures);
    WaitForThumbnailWorkers();
    ClearFolderList();
    CloseDevice();
    fs::remove_all(benchFolder);
    return 0;
}
