// What the EXIF orientation costs a full-picture decode: DecodeJpegFile on a real photograph
// tagged with an orientation, beside the same file without the tag (the same pixels, so the
// same decode but for the turn), in rounds of alternating order. On these landscape
// photographs the conversion turns the tagged picture a quarter turn as it turns the untagged
// one, so each orientation costs only a mirror of the bitmap and its untouched copy in place:
// both ways for 6 (a phone's portrait photograph) and 3, one way for 2. Fit mode 0 holds the
// largest bitmap, so it shows the mirror's cost most; fit mode 2 fits the screen.
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "imaging/Brightness.h"
#include "imaging/JpegPipeline.h"
#include "tools/encoders/Encoders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const PhotoNames[] = {"dragonfly-4224x3168.jpg", "kleiber-6028x3391.jpg"};
const int Orientations[] = {2, 3, 6};

fs::path benchFolder;

// The file with an APP1 segment of EXIF holding only the orientation, right after its start.
bool WriteTagged(const fs::path& from, const fs::path& to, int orientation)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(from.string(), &bytes) || bytes.size() < 2)
        return false;
    const uint8_t segment[] = {0xFF,
                               0xE1,
                               0,
                               34,
                               'E',
                               'x',
                               'i',
                               'f',
                               0,
                               0,
                               'I',
                               'I',
                               42,
                               0,
                               8,
                               0,
                               0,
                               0,
                               1,
                               0,
                               0x12,
                               0x01,
                               3,
                               0,
                               1,
                               0,
                               0,
                               0,
                               uint8_t(orientation),
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0};
    bytes.insert(bytes.begin() + 2, segment, segment + sizeof segment);
    return WriteEncodedFile(to.string(), bytes);
}

std::u16string DevicePathOf(const std::string& name)
{
    return u"\\" + std::u16string(name.begin(), name.end());
}

bool Decode(const std::u16string& path, int fitMode)
{
    BitmapHandle bitmap = DecodeJpegFile(path.c_str(), LoadPurpose::Viewer, FitOf(fitMode));
    ForgetPublishedPicture();
    if (bitmap == NoHandle)
        return false;
    DeleteDrawingObject(bitmap);
    return true;
}

struct Case {
    std::string photo;
    int orientation;
    int fitMode;
    PairedRounds rounds;
};
std::vector<Case> cases;

void TaggedBench(benchmark::State& state, Case* c)
{
    std::u16string plain = DevicePathOf(c->photo);
    std::u16string tagged =
        DevicePathOf("tagged " + std::to_string(c->orientation) + " " + c->photo);
    for (auto _ : state) {
        double seconds = RunPairedRound(
            &c->rounds, [&] { return Decode(tagged, c->fitMode); },
            [&] { return Decode(plain, c->fitMode); });
        if (seconds < 0)
            return state.SkipWithError("a decode failed");
        state.SetIterationTime(seconds);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchFolder = MakeBenchFolder("orientation");
    std::error_code error;
    fs::create_directories(benchFolder / "root", error);
    for (const char* name : PhotoNames) {
        fs::path source = fs::path(VARNOK_PHOTOS_DIR) / name;
        fs::copy_file(source, benchFolder / "root" / name, error);
        for (int orientation : Orientations)
            if (error || !WriteTagged(source,
                                      benchFolder / "root" /
                                          ("tagged " + std::to_string(orientation) + " " + name),
                                      orientation)) {
                std::printf("OrientationBench skipped: %s cannot be read or copied\n", name);
                fs::remove_all(benchFolder);
                return 0;
            }
    }
    if (!OpenBenchDevice(benchFolder)) {
        std::fprintf(stderr, "cannot open the headless device\n");
        fs::remove_all(benchFolder);
        return 1;
    }
    for (const char* name : PhotoNames)
        for (int orientation : Orientations)
            for (int fitMode : {0, 2})
                cases.push_back(Case{name, orientation, fitMode, {}});
    for (Case& c : cases) {
        std::string title = "Tagged" + std::to_string(c.orientation) + "/fit" +
                            std::to_string(c.fitMode) + "/" + c.photo;
        benchmark::RegisterBenchmark(title.c_str(), TaggedBench, &c)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nDecodeJpegFile of the photograph tagged (ours) beside the same file untagged "
                "(plain):\n");
    for (const Case& c : cases) {
        std::string what = "  orientation " + std::to_string(c.orientation) + ", fit mode " +
                           std::to_string(c.fitMode) + ", " + c.photo;
        PrintPairedRounds(what.c_str(), c.rounds, 1e3, "ms");
    }
    CloseDevice();
    fs::remove_all(benchFolder);
    return 0;
}
