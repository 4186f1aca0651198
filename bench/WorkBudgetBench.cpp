// What the budget of work costs a decode: libjpeg watched by the budget (its progress monitor
// counting scans and blocks and asking whether the decode is still wanted, through the error
// trap both JPEG paths use) beside libjpeg alone doing the same decode, in paired rounds of
// alternating order, for each photograph at 1/8 (as a thumbnail is decoded) and at full size,
// on the thread that opened the device, as the viewer's decodes are.
//
// The photographs come from VARNOK_PHOTOS_DIR (the environment variable of that name, or the
// folder the build was configured with).
#include "bench/BenchSupport.h"
#include "platform/decode/WorkBudget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

const int scaleDenoms[] = {8, 1};
std::map<std::string, PairedRounds> results;

int64_t BytesRead(j_decompress_ptr info)
{
    long position = ftell(static_cast<FILE*>(info->client_data));
    return position > 0 ? position : 0;
}

struct WatchedDecode {
    jpeg_decompress_struct info;
    JpegTrap trap;
    JpegBudget budget;
    FILE* in;
    bool made;
};

// As DecodeWithLibjpegAlone, with the budget watching; 0 when the decode failed.
uint32_t DecodeWatched(const std::string& path, int scaleDenom)
{
    WatchedDecode* decode = new WatchedDecode();
    decode->in = std::fopen(path.c_str(), "rb");
    if (!decode->in) {
        delete decode;
        return 0;
    }
    jpeg_decompress_struct* cinfo = &decode->info;
    uint32_t sum = 0;
    cinfo->err = ArmJpegTrap(&decode->trap, nullptr);
    if (setjmp(decode->trap.jump) == 0) {
        jpeg_create_decompress(cinfo);
        decode->made = true;
        cinfo->client_data = decode->in;
        WatchJpegWork(&decode->budget, cinfo, BytesRead);
        jpeg_stdio_src(cinfo, decode->in);
        jpeg_read_header(cinfo, TRUE);
        cinfo->scale_denom = unsigned(scaleDenom);
        cinfo->dct_method = JDCT_IFAST;
        jpeg_start_decompress(cinfo);
        JSAMPARRAY row =
            (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                        cinfo->output_width * cinfo->output_components, 1);
        while (cinfo->output_scanline < cinfo->output_height) {
            jpeg_read_scanlines(cinfo, row, 1);
            sum += row[0][0] + 1;
        }
        jpeg_finish_decompress(cinfo);
    }
    if (decode->made)
        jpeg_destroy_decompress(cinfo);
    std::fclose(decode->in);
    delete decode;
    return sum;
}

void BudgetBench(benchmark::State& state, std::string path, int scaleDenom, std::string name)
{
    PairedRounds& rounds = results[name];
    for (auto _ : state) {
        double seconds = RunPairedRound(
            &rounds, [&] { return DecodeWatched(path, scaleDenom) != 0; },
            [&] { return DecodeWithLibjpegAlone(path, scaleDenom) != 0; });
        if (seconds < 0)
            return state.SkipWithError("a decode failed");
        state.SetIterationTime(seconds);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const char* folder = getenv("VARNOK_PHOTOS_DIR");
    std::string photos = folder && *folder ? folder : VARNOK_PHOTOS_DIR;
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(photos))
        if (entry.path().extension() == ".jpg")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        fprintf(stderr, "no photographs in %s\n", photos.c_str());
        return 1;
    }
    // The device open on this thread, as the program's: its decodes run on the user-interface
    // thread, which also looks for a waiting close.
    std::filesystem::path benchFolder = MakeBenchFolder("work-budget");
    std::filesystem::create_directories(benchFolder / "root");
    if (!OpenBenchDevice(benchFolder)) {
        fprintf(stderr, "the device did not open\n");
        return 1;
    }
    std::vector<std::string> names;
    for (const std::string& file : files) {
        for (int denom : scaleDenoms) {
            std::string name =
                std::filesystem::path(file).filename().string() + " 1/" + std::to_string(denom);
            names.push_back(name);
            benchmark::RegisterBenchmark(("budget/" + name).c_str(), BudgetBench, file, denom, name)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(denom == 1 ? 1.0 : 0.5);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    printf("\nThe budget's cost: libjpeg watched by the budget beside libjpeg alone\n");
    for (const std::string& name : names)
        PrintPairedRounds(name.c_str(), results[name], 1000, "ms");
    benchmark::Shutdown();
    CloseDevice();
    std::filesystem::remove_all(benchFolder);
    return 0;
}
