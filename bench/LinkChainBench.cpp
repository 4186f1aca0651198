// Entering a folder of links, each the first of a chain of 40 links to a picture inside the
// root: the links written absolute (naming places inside the root, which the kernel's
// RESOLVE_BENEATH refuses, so the walk resolves them) beside the same links written relative
// (which the kernel resolves), in interleaved rounds; and the absolute folder beside the plain
// kernel following every chain (stat of each entry, no root to keep to). 20,000 entries, and
// 200,000. The chains' tails are shared: 1,000 chains of 39 links, each entry the first link
// of one, so each lookup still follows 40 links. And one link's cost each way, without the
// listing: the walk's readlinkat beside the kernel's own following of a link.
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "tests/browser/TestWorkers.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/openat2.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int ChainLinks = 40;  // links each lookup follows, the listed one included
constexpr int SharedChains = 1000;

fs::path benchFolder;
std::string rootPath;
std::map<int, PairedRounds> againstRelative, againstKernel;

bool MakeLink(const std::string& target, const std::string& name)
{
    return symlink(target.c_str(), name.c_str()) == 0;
}

// root/abs-chains/cK-J and root/rel-chains/cK-J, J = 2..40, the last naming root/pictures/p.jpg:
// a sparse file too large for a thumbnail, so the worker each listing starts skips it unread.
bool MakeChains()
{
    fs::path root = benchFolder / "root";
    fs::create_directories(root / "pictures");
    fs::create_directories(root / "abs-chains");
    fs::create_directories(root / "rel-chains");
    {
        std::ofstream{root / "pictures/p.jpg"};
    }
    fs::resize_file(root / "pictures/p.jpg", 600000);
    rootPath = root.string();
    for (int chain = 0; chain < SharedChains; chain++) {
        std::string name = "c" + std::to_string(chain) + "-";
        for (int j = 2; j <= ChainLinks; j++) {
            std::string next = name + std::to_string(j + 1);
            bool last = j == ChainLinks;
            if (!MakeLink(last ? rootPath + "/pictures/p.jpg" : rootPath + "/abs-chains/" + next,
                          rootPath + "/abs-chains/" + name + std::to_string(j)) ||
                !MakeLink(last ? "../pictures/p.jpg" : next,
                          rootPath + "/rel-chains/" + name + std::to_string(j)))
                return false;
        }
    }
    return true;
}

// root/absN/eI.jpg and root/relN/eI.jpg, the first links of the chains.
bool MakeEntries(int entries)
{
    std::string count = std::to_string(entries);
    fs::create_directories(rootPath + "/abs" + count);
    fs::create_directories(rootPath + "/rel" + count);
    for (int i = 0; i < entries; i++) {
        std::string second = "c" + std::to_string(i % SharedChains) + "-2";
        std::string entry = "/e" + std::to_string(100000 + i) + ".jpg";
        if (!MakeLink(rootPath + "/abs-chains/" + second, rootPath + "/abs" + count + entry) ||
            !MakeLink("../rel-chains/" + second, rootPath + "/rel" + count + entry))
            return false;
    }
    return true;
}

bool Scan(const std::string& folder, int entries)
{
    std::u16string path = u"\\";
    for (char c : folder + std::to_string(entries))
        path.push_back(static_cast<char16_t>(c));
    CopyWide(appState.currentFolder, path.c_str());
    return ScanFolder(appState.currentFolder) &&
           appState.folderList.entryCount == FolderListCapacity;
}

// The kernel alone: every entry's chain followed by stat, as a listing with sizes would.
bool KernelStats(int entries)
{
    std::string folder = rootPath + "/abs" + std::to_string(entries);
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return false;
    int found = 0;
    while (dirent* entry = readdir(listing)) {
        struct stat info;
        if (entry->d_name[0] != '.' && fstatat(dirfd(listing), entry->d_name, &info, 0) == 0 &&
            S_ISREG(info.st_mode))
            found++;
    }
    closedir(listing);
    return found == entries;
}

void LinkChainFolder(benchmark::State& state)
{
    int entries = static_cast<int>(state.range(0));
    PairedRounds& relative = againstRelative[entries];
    PairedRounds& kernel = againstKernel[entries];
    for (auto _ : state) {
        double seconds = RunPairedRound(
            &relative, [&] { return Scan("abs", entries); }, [&] { return Scan("rel", entries); });
        if (seconds < 0 || RunPairedRound(
                               &kernel, [&] { return Scan("abs", entries); },
                               [&] { return KernelStats(entries); }) < 0) {
            state.SkipWithError("a listing failed");
            break;
        }
        state.SetIterationTime(seconds);
        WaitForAllThreads();
    }
}
// What one link costs each way, without the listing: the walk's one readlinkat per link of an
// absolute chain, beside the kernel following the same number of relative links inside one
// openat2 from the root, each chain a thousand times a round.
constexpr int ChainsARound = 1000;
PairedRounds linkReads;

bool ReadChainLinks(int folder)
{
    char text[PATH_MAX];
    for (int i = 0; i < ChainsARound; i++) {
        for (int j = 2; j <= ChainLinks; j++) {
            std::string name = "c0-" + std::to_string(j);
            if (readlinkat(folder, name.c_str(), text, sizeof text) <= 0)
                return false;
        }
    }
    return true;
}

bool OpenChainsByKernel(int root)
{
    open_how how = {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    for (int i = 0; i < ChainsARound; i++) {
        long opened;
        do
            opened = syscall(SYS_openat2, root, "rel-chains/c0-2", &how, sizeof how);
        while (opened < 0 && errno == EAGAIN);
        if (opened < 0)
            return false;
        close(static_cast<int>(opened));
    }
    return true;
}

void LinkReadsBesideKernel(benchmark::State& state)
{
    int root = open(rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int chains = open((rootPath + "/abs-chains").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (auto _ : state) {
        double seconds = RunPairedRound(
            &linkReads, [&] { return ReadChainLinks(chains); },
            [&] { return OpenChainsByKernel(root); });
        if (seconds < 0) {
            state.SkipWithError("a link could not be read");
            break;
        }
        state.SetIterationTime(seconds);
    }
    close(chains);
    close(root);
}
BENCHMARK(LinkReadsBesideKernel)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(LinkChainFolder)
    ->Arg(20000)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LinkChainFolder)
    ->Arg(200000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchFolder = MakeBenchFolder("links");
    if (!MakeChains() || !MakeEntries(20000) || !MakeEntries(200000) ||
        !OpenBenchDevice(benchFolder)) {
        std::fprintf(stderr, "cannot make the link chains or open the headless device\n");
        fs::remove_all(benchFolder);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    PrintPairedRounds("39 links of an absolute chain read by readlinkat (ours), 1,000 chains, "
                      "beside the kernel following 39 relative links in one openat2",
                      linkReads, 1e3, "ms");
    for (const auto& [entries, rounds] : againstRelative) {
        std::string what = "ScanFolder of " + std::to_string(entries) +
                           " absolute 40-link chains (ours) beside the same links relative";
        PrintPairedRounds(what.c_str(), rounds, 1e3, "ms");
        what = "ScanFolder of " + std::to_string(entries) +
               " absolute 40-link chains (ours) beside the kernel's stat of each";
        PrintPairedRounds(what.c_str(), againstKernel[entries], 1e3, "ms");
    }
    CloseBenchDevice(benchFolder);
    return 0;
}
