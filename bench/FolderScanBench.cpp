// Listing a folder of 512 entries (the parent entry, 40 sub-folders and 471 picture files)
// with ScanFolder, beside two bare passes of readdir over the same folder, and beside the same
// two passes with the stat per file that a size costs on Linux. And listing a folder of 5,000
// pictures and 20 sub-folders, of which the first 512 entries in sort order are kept, beside
// the listing that kept the first entries read (it stopped each pass when the table was full)
// and beside two bare reads.
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "tests/browser/TestWorkers.h"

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
std::string manyHostFolder;  // 5,000 pictures
char figures[512];           // of the last run, the one Google Benchmark reports
char manyFigures[512];

constexpr int ManyPictures = 5000;
constexpr int ManyFolders = 20;

// Sparse files of 600000 bytes: too large for thumbnails, so the worker each scan starts skips
// them without opening them.
void MakeLargeSparseFile(const fs::path& file)
{
    std::ofstream{file};
    fs::resize_file(file, 600000);
}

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
    for (int i = 0; i < 471; ++i)
        MakeLargeSparseFile(folder / ("holiday photo " + std::to_string(1000 + i) + ".png"));
    hostFolder = folder.string();
    fs::path many = benchFolder / "root" / "Many";
    fs::create_directories(many);
    for (int i = 0; i < ManyFolders; ++i)
        fs::create_directory(many / ("album " + std::to_string(100 + i)));
    for (int i = ManyPictures - 1; i >= 0; --i)
        MakeLargeSparseFile(many / ("photo " + std::to_string(10000 + i) + ".jpg"));
    manyHostFolder = many.string();
    if (!OpenBenchDevice(benchFolder))
        return false;
    CopyWide(appState.currentFolder, u"\\Pictures");
    return ScanFolder(appState.currentFolder) &&
           appState.folderList.entryCount == FolderListCapacity;
}

void ScanOnce()
{
    CopyWide(appState.currentFolder, u"\\Pictures");
    benchmark::DoNotOptimize(ScanFolder(appState.currentFolder));
}

void TwoDirectoryReadsOf(const std::string& path)
{
    for (int pass = 0; pass < 2; ++pass) {
        DIR* folder = opendir(path.c_str());
        while (dirent* entry = readdir(folder))
            benchmark::DoNotOptimize(entry->d_name[0]);
        closedir(folder);
    }
}

void TwoDirectoryReads()
{
    TwoDirectoryReadsOf(hostFolder);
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

// Three ways of listing: ours first, then the two it is measured beside.
struct ThreeWays {
    std::vector<double> micros[3];              // each way's time, a round
    std::vector<double> overSecond, overThird;  // ours over each of the other two, a round
};

// Each round lists the folder once each way, in a turning order, so that the three meet the
// same state of the machine; the figures are the medians of the rounds and of their ratios.
bool RunThreeWays(benchmark::State& state, void (*const ways[3])(), ThreeWays* rounds)
{
    for (auto _ : state) {
        double seconds[3];
        for (int turn = 0; turn < 3; ++turn) {
            int way = (turn + int(rounds->overSecond.size())) % 3;
            BenchClock::time_point start = BenchClock::now();
            ways[way]();
            seconds[way] = SecondsSince(start);
        }
        state.SetIterationTime(seconds[0]);
        for (int way = 0; way < 3; ++way)
            rounds->micros[way].push_back(seconds[way] * 1e6);
        rounds->overSecond.push_back(seconds[0] / seconds[1]);
        rounds->overThird.push_back(seconds[0] / seconds[2]);
    }
    WaitForAllThreads();
    return !rounds->overSecond.empty();
}

void ScanFolderBench(benchmark::State& state)
{
    void (*const ways[3])() = {ScanOnce, TwoDirectoryReads, TwoDirectoryReadsWithSizes};
    ThreeWays rounds;
    if (!RunThreeWays(state, ways, &rounds))
        return;
    const auto& micros = rounds.micros;
    const auto& overBare = rounds.overSecond;
    const auto& overSized = rounds.overThird;
    state.counters["bare_us"] = Median(micros[1]);
    state.counters["sized_us"] = Median(micros[2]);
    std::snprintf(figures, sizeof figures,
                  "ScanFolder of 512 entries: %.1f us; %.2fx two bare directory reads (%.1f us); "
                  "%.2fx two directory reads with sizes (%.1f us); medians of %zu rounds\n",
                  Median(micros[0]), Median(overBare), Median(micros[1]), Median(overSized),
                  Median(micros[2]), overBare.size());
}
BENCHMARK(ScanFolderBench)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void ScanMany()
{
    CopyWide(appState.currentFolder, u"\\Many");
    benchmark::DoNotOptimize(ScanFolder(appState.currentFolder));
}

void TwoReadsOfMany()
{
    TwoDirectoryReadsOf(manyHostFolder);
}

// The listing that kept the first entries read: sub-folders without sizes, then pictures with
// sizes, each pass stopping when the table is full, copies of name and caption, the sort.
bool AddFirstRead(const FindItem& item, int32_t kind)
{
    FolderList& list = appState.folderList;
    if (list.entryCount >= FolderListCapacity)
        return false;
    FolderEntry& entry = list.entries[list.entryCount++];
    entry.fileName = DuplicateWideString(item.name);
    entry.label = DuplicateWideString(item.name);
    entry.kind = kind;
    entry.thumbnail = NoHandle;
    entry.fileSize = static_cast<int32_t>(item.sizeLow);
    return true;
}

bool IsPictureName(const WideChar* name)
{
    const WideChar* dot = FindLastWide(name, u'.');
    for (const WideChar* extension : ImageExtensions) {
        if (dot && CompareWideNoCase(dot, extension) == 0)
            return true;
    }
    return false;
}

void FirstReadListingOfMany()
{
    ClearFolderList();
    FolderList& list = appState.folderList;
    list.entryCount = 0;
    FindItem item = {};
    AddFirstRead(FindItem{AttributeFolder, 0, 0, u".."}, Folder);
    SearchHandle search = FindFirstItemWithoutSizes(u"\\Many\\*.*", &item);
    do {
        if ((item.attributes & AttributeFolder) && item.name[0] != u'.' &&
            !AddFirstRead(item, Folder))
            break;
    } while (FindNextItem(search, &item));
    EndItemSearch(search);
    search = FindFirstItem(u"\\Many\\*.*", &item);
    do {
        if (!(item.attributes & AttributeFolder) && IsPictureName(item.name) &&
            !AddFirstRead(item, ImageFile))
            break;
    } while (FindNextItem(search, &item));
    EndItemSearch(search);
    SortArray(list.entries, static_cast<size_t>(list.entryCount), sizeof(FolderEntry),
              CompareEntries);
}

void ScanManyBench(benchmark::State& state)
{
    void (*const ways[3])() = {ScanMany, FirstReadListingOfMany, TwoReadsOfMany};
    ThreeWays rounds;
    if (!RunThreeWays(state, ways, &rounds))
        return;
    const auto& micros = rounds.micros;
    const auto& overFirst = rounds.overSecond;
    const auto& overBare = rounds.overThird;
    std::snprintf(manyFigures, sizeof manyFigures,
                  "ScanFolder of 5,020 items, the first 512 in sort order kept: %.1f us; "
                  "%.2fx the listing that kept the first read (%.1f us); %.2fx two bare "
                  "directory reads (%.1f us); medians of %zu rounds\n",
                  Median(micros[0]), Median(overFirst), Median(micros[1]), Median(overBare),
                  Median(micros[2]), overBare.size());
}
BENCHMARK(ScanManyBench)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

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
    std::printf("\n%s%s", figures, manyFigures);
    CloseBenchDevice(benchFolder);
    return 0;
}
