// The settings store at the program's start, beside a plain read of the same file.
//
// "Start" is the real program run headless from its launch to its exit, with a script that
// only waits for the start to finish (the last folder read from the store, the folder listed,
// the first page painted) and then ends. An empty store is the store the program leaves after
// its first run: its own key alone. The large stores hold that key after 64,000 or 1,000,000
// other keys of one value each (about 52 bytes a key). Each round starts the program on the
// empty and the large store and reads the large file plainly, in a turning order, so that all
// meet the same state of the machine; the figures are medians of the rounds and their ratios.
// The store's own share is also timed in this process: opening the device over the store and
// reading the last folder (LoadLastFolder: the key opened, the value queried), as the start
// does.
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "settings/LastFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int LargeStoreKeys = 64000;
constexpr int HugeStoreKeys = 1000000;

fs::path benchFolder;
std::string rootFolder;
std::string scriptFile;
std::string emptyStore, largeStore, hugeStore;
std::string figures[2];  // of the last run of each benchmark

bool WriteStore(const std::string& path, int keys)
{
    std::string text = "# Varnok Viewer settings. Written by the program: one [key] a section, "
                       "one \"value\" a line.\n";
    char line[160];
    for (int i = 0; i < keys; i++) {
        std::snprintf(line, sizeof line,
                      "\n[HKLM\\Software\\Bench\\Key%07d]\n\"Value\" = string:\"value %d\"\n", i,
                      i);
        text += line;
    }
    text += "\n[HKLM\\Software\\Varnok\\Viewer]\n\"Dir\" = string:\"\"\n";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool MakeStores()
{
    benchFolder = MakeBenchFolder("settings");
    rootFolder = (benchFolder / "root").string();
    fs::create_directories(benchFolder / "root" / "Pictures");
    scriptFile = (benchFolder / "start.script").string();
    FILE* script = std::fopen(scriptFile.c_str(), "w");
    if (!script || std::fputs("idle\n", script) < 0 || std::fclose(script) != 0)
        return false;
    emptyStore = (benchFolder / "empty.settings").string();
    largeStore = (benchFolder / "large.settings").string();
    hugeStore = (benchFolder / "huge.settings").string();
    return WriteStore(emptyStore, 0) && WriteStore(largeStore, LargeStoreKeys) &&
           WriteStore(hugeStore, HugeStoreKeys);
}

// The program's whole run; false when it did not exit with 0.
bool StartProgram(const std::string& store)
{
    std::vector<std::string> arguments = {VARNOK_PROGRAM, "--headless", "--script", scriptFile,
                                          "--settings",   store,        rootFolder};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The plain library's floor: the whole file read into memory.
size_t PlainRead(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    std::string text(static_cast<size_t>(fs::file_size(path)), '\0');
    size_t done = 0;
    while (done < text.size()) {
        ssize_t got = read(descriptor, &text[done], text.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(descriptor);
    benchmark::DoNotOptimize(text.data());
    return done;
}

// The store's part of the start, in this process.
bool LoadFromStore(const std::string& store)
{
    DeviceOptions options = {};
    options.deviceRoot = rootFolder.c_str();
    options.settingsFile = store.c_str();
    options.headless = true;
    if (!OpenDevice(&options))
        return false;
    ResetAppState();
    appState.currentFolder[0] = u'?';
    LoadLastFolder();
    bool loaded = appState.currentFolder[0] == 0;  // the stored folder: the root
    CloseDevice();
    return loaded;
}

// Runs the ways once each in a turning order; seconds[way] is each one's time.
template <size_t Count>
bool Round(bool (*const (&ways)[Count])(), size_t turn, double (&seconds)[Count])
{
    for (size_t i = 0; i < Count; i++) {
        size_t way = (i + turn) % Count;
        BenchClock::time_point start = BenchClock::now();
        if (!ways[way]())
            return false;
        seconds[way] = SecondsSince(start);
    }
    return true;
}

void SettingsStartBench(benchmark::State& state)
{
    bool (*const ways[4])() = {
        [] { return StartProgram(emptyStore); },
        [] { return StartProgram(largeStore); },
        [] { return PlainRead(largeStore) > 0; },
        [] { return LoadFromStore(largeStore); },
    };
    std::vector<double> millis[4], overEmpty, overRead;
    for (auto _ : state) {
        double seconds[4];
        if (!Round(ways, millis[0].size(), seconds)) {
            state.SkipWithError("a start or a read failed");
            return;
        }
        state.SetIterationTime(seconds[1]);
        for (int way = 0; way < 4; way++)
            millis[way].push_back(seconds[way] * 1e3);
        overEmpty.push_back(seconds[1] / seconds[0]);
        overRead.push_back(seconds[3] / seconds[2]);
    }
    char line[512];
    std::snprintf(line, sizeof line,
                  "Start with a store of %d keys (%.1f MB): %.1f ms, %.2fx the start with an empty "
                  "store (%.1f ms). The store's part (open, last folder): %.2f ms, %.2fx a plain "
                  "read of the file (%.2f ms). Medians of %zu rounds\n",
                  LargeStoreKeys, fs::file_size(largeStore) / 1e6, Median(millis[1]),
                  Median(overEmpty), Median(millis[0]), Median(millis[3]), Median(overRead),
                  Median(millis[2]), overEmpty.size());
    figures[0] = line;
}
BENCHMARK(SettingsStartBench)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void SettingsMillionKeysBench(benchmark::State& state)
{
    bool (*const ways[3])() = {
        [] { return StartProgram(hugeStore); },
        [] { return PlainRead(hugeStore) > 0; },
        [] { return LoadFromStore(hugeStore); },
    };
    std::vector<double> millis[3], overRead;
    for (auto _ : state) {
        double seconds[3];
        if (!Round(ways, millis[0].size(), seconds)) {
            state.SkipWithError("a start or a read failed");
            return;
        }
        state.SetIterationTime(seconds[0]);
        for (int way = 0; way < 3; way++)
            millis[way].push_back(seconds[way] * 1e3);
        overRead.push_back(seconds[2] / seconds[1]);
    }
    char line[512];
    std::snprintf(line, sizeof line,
                  "Start with a store of %d keys (%.1f MB): %.0f ms. The store's part: %.1f ms, "
                  "%.2fx a plain read of the file (%.1f ms). Medians of %zu rounds\n",
                  HugeStoreKeys, fs::file_size(hugeStore) / 1e6, Median(millis[0]),
                  Median(millis[2]), Median(overRead), Median(millis[1]), overRead.size());
    figures[1] = line;
}
BENCHMARK(SettingsMillionKeysBench)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!MakeStores()) {
        std::fprintf(stderr, "cannot write the stores for the benchmark\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%s%s", figures[0].c_str(), figures[1].c_str());
    fs::remove_all(benchFolder);
    return 0;
}
