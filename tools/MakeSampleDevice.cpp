// makeSampleDevice [--verbose] FOLDER: makes the sample device folder that the program opens on its first
// run: three folders of pictures (each with a folder inside), more entries at the root and in
// Patterns than one page of tiles shows, JPEG pictures larger and smaller than the screen, PNG,
// GIF (one animated, one interlaced) and BMP pictures, and one JPEG picture too large for a
// thumbnail. The pictures are drawn from code, so the same build always makes the same bytes.
//
// It builds the folder beside FOLDER and renames it into place at the end, so an interrupted run
// leaves the old folder or none, never half a folder.
#include "tools/SampleFiles.h"
#include "tools/Scenes.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace {

// The program makes thumbnails only of files smaller than this.
const uintmax_t ThumbnailLimit = 500000;

// The side of ThumbnailLimit on which a file is expected to land. It does not change how the
// picture is made; main only checks the result against it.
enum class Thumbnail { Made, TooLarge };

// `path` uses forward slashes and may name folders that do not exist yet, since main makes them
// before it calls `make`. `make` gets the full path, draws and writes the picture, and returns
// false if it could not be written.
struct SampleFile {
    const char* path;  // inside the device folder
    Thumbnail thumbnail;
    std::function<bool(const std::string& file)> make;
};

// The ramps live at namespace scope so that the functions in Plan can use them without capturing
// anything. They are built before main starts, even when the run ends with the usage message.
const Ramp Classic = MakeRamp({0x000764, 0x206BCB, 0xEDFFFF, 0xFFAA00, 0x3D0C02}, true);
const Ramp Fire = MakeRamp({0x120000, 0x8B1A00, 0xFF5A1F, 0xFFD23F, 0xFFFBE0, 0x4B1D6B}, true);
const Ramp Ice = MakeRamp({0x02122B, 0x0B5FA5, 0x7FD8FF, 0xF4FEFF, 0x2FB3A8, 0x0D3B4F}, true);
const Ramp Orchid = MakeRamp({0x12002B, 0x6A0DAD, 0xE85D9E, 0xFFE3F1, 0x2E86AB}, true);

// The values are matched to the members of LandscapeStyle by position alone, here and in the
// styles below. A change in the order of the members needs the same change in each of them. This
// style serves both the large sunset and the little one.
LandscapeStyle SunsetHills()
{
    return {0x1B1446, 0xFF8A3D, 0xFFD27A, 0.62f, 0.45f, 0.045f, 0.58f,
            0x7A4B6E, 0x1E1A2E, 0xE58A6A, 5,     false, false,  11};
}

LandscapeStyle LakeAtDusk()
{
    return {0x0F2A5A, 0xF7B267, 0xFFE3A3, 0.42f, 0.40f, 0.035f, 0.52f,
            0x5D4D7A, 0x141A26, 0xD89A7E, 4,     true,  false,  23};
}

// Used for the 1024 by 768 picture and for the mountain panorama, so a change here alters the size
// of both files.
LandscapeStyle Dawn()
{
    return {0x4F6FA8, 0xF9D3C0, 0xFFF1D6, 0.3f, 0.5f,  0.04f, 0.6f,
            0x8C9BB8, 0x2F4A3A, 0xE9CFCF, 4,    false, false, 5};
}

LandscapeStyle Noon()
{
    return {0x2F7FD8, 0xCFE8FF, 0xFFFFF0, 0.8f, 0.14f, 0.03f, 0.55f,
            0x8FB3C9, 0x3E7D3A, 0xBFD8EE, 4,    true,  false, 8};
}

// Shared by the PNG picture and the night panorama. Both must stay under the thumbnail limit after
// a change.
LandscapeStyle NightLake()
{
    return {0x02040F, 0x1B2A4A, 0xDDE6F5, 0.25f, 0.18f, 0.03f, 0.56f,
            0x1F2B44, 0x070B14, 0x2A3A5C, 3,     true,  true,  31};
}

LandscapeStyle MistyMorning()
{
    return {0x9FB4C7, 0xE8ECEF, 0xFFF8E8, 0.7f, 0.35f, 0.05f, 0.62f,
            0x9AA9B3, 0x2E3F3A, 0xDDE3E8, 6,    false, false, 47};
}

LandscapeStyle Evening()
{
    return {0x2A1B5E, 0xFF6F59, 0xFFC15E, 0.5f, 0.55f, 0.06f, 0.62f,
            0x6C3F6F, 0x1B1020, 0xF08A6A, 4,    false, false, 3};
}

// `span` is the width of the view in the complex plane; the height follows from the shape of the
// picture. `offset` shifts the place on the ramp where the colours start, and only the dendrite
// sets it.
FractalView View(double x, double y, double span, int iterations, float density, float offset = 0)
{
    return {x, y, span, iterations, density, offset};
}

// Calls `frame` with 0 to count - 1 in order and keeps the whole animation in memory, because
// WriteGif takes all the frames at once.
std::vector<IndexedPicture> Frames(int count, const std::function<IndexedPicture(int)>& frame)
{
    std::vector<IndexedPicture> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(frame(i));
    return frames;
}

// Building the list draws nothing. Each picture is drawn when main calls its `make` and is
// released when that call returns, so the large pictures are not all in memory together. A new
// entry needs a path of its own, as a repeated one would overwrite the earlier file.
std::vector<SampleFile> Plan()
{
    using T = Thumbnail;
    return {
        // The root: three folders and thirteen pictures, more than a page of tiles.
        {"Sunset over the hills.jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f, Landscape(1600, 1200, SunsetHills(), 2), 88, false);
         }},
        {"Lake at dusk (portrait).jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f, Landscape(1200, 1600, LakeAtDusk(), 2), 88, false);
         }},
        {"Seahorse valley, huge.jpg", T::TooLarge,
         [](const std::string& f) {
             // The one entry planned as too large. The 2400 by 1800 pixels and the quality of 92
             // have to keep it at 500000 bytes or more; if a change to the view, ramp or quality
             // takes it below that, main reports an error and the run fails.
             return WriteJpeg(
                 f, Mandelbrot(2400, 1800, View(-0.74364, 0.13182, 0.012, 900, 1.1f), Classic, 1),
                 92, false);
         }},
        {"colour chart.png", T::Made,
         [](const std::string& f) { return WritePng(f, ColourChart(240, 320)); }},
        {"julia.jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f, Julia(640, 480, -0.8, 0.156, View(0, 0, 3.2, 400, 1.3f), Ice, 2),
                              90, false);
         }},
        {"plasma.gif", T::Made,
         [](const std::string& f) { return WriteGif(f, {Plasma(320, 240, 0.0f)}, 0, false); }},
        {"spinner.gif", T::Made,
         [](const std::string& f) {
             // Twelve frames of 8 hundredths of a second make a round of 0.96 s.
             return WriteGif(f, Frames(12, [](int i) { return Spinner(64, i, 12); }), 8, false);
         }},
        {"hex tiles.bmp", T::Made,
         [](const std::string& f) { return WriteBmp(f, HexTiles(200, 150, 14, 4)); }},
        {"truchet.png", T::Made,
         [](const std::string& f) { return WritePng(f, Truchet(300, 300, 30, 9)); }},
        {"little sunset.jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f, Landscape(160, 120, SunsetHills(), 3), 90, false);
         }},
        {"ripples.jpeg", T::Made,
         [](const std::string& f) { return WriteJpeg(f, Interference(800, 600), 88, true); }},
        {"A spiral of many colours, with a name long enough to wrap.png", T::Made,
         [](const std::string& f) { return WritePng(f, RainbowSpiral(360, 360)); }},
        {"marbles.png", T::Made,
         [](const std::string& f) { return WritePngWithAlpha(f, Marbles(320, 240, 12)); }},

        {"Fractals/mandelbrot.jpg", T::Made,
         [](const std::string& f) {
             // The view runs from -2.25 to 1.05 on the real axis and about 1.24 to either side of
             // it, enough for the whole set.
             return WriteJpeg(f, Mandelbrot(1024, 768, View(-0.6, 0, 3.3, 300, 0.9f), Classic, 2),
                              88, false);
         }},
        {"Fractals/elephant valley.jpg", T::Made,
         [](const std::string& f) {
             // A window 0.025 wide over 800 pixels, so a pixel covers about 0.00003.
             return WriteJpeg(f,
                              Mandelbrot(800, 600, View(0.2850, 0.0130, 0.025, 700, 1.2f), Fire, 2),
                              88, false);
         }},
        {"Fractals/julia dendrite.png", T::Made,
         [](const std::string& f) {
             // Here c is i. The orbit of 0 falls into a cycle without starting on it, which leaves
             // a set of thin branches with no inside.
             return WritePng(f, Julia(400, 400, 0, 1, View(0, 0, 3.4, 300, 1.6f, 0.3f), Orchid, 2));
         }},
        {"Fractals/julia spiral (portrait).jpg", T::Made,
         [](const std::string& f) {
             // The span is for the shorter side here: 2.4 over 768 pixels makes the view 3.2 high.
             return WriteJpeg(f, Julia(768, 1024, 0.285, 0.01, View(0, 0, 2.4, 500, 1.1f), Fire, 2),
                              88, false);
         }},
        {"Fractals/burning ship.bmp", T::Made,
         [](const std::string& f) {
             // BMP is not compressed, so the size is known beforehand: 960 bytes a row times 240
             // rows plus 54 is 230454, well under the limit whatever the picture shows.
             return WriteBmp(f,
                             BurningShip(320, 240, View(-1.755, -0.03, 0.12, 400, 1.2f), Fire, 2));
         }},
        {"Fractals/newton.png", T::Made,
         [](const std::string& f) { return WritePng(f, Newton(480, 360, 2)); }},
        {"Fractals/tricorn (interlaced).gif", T::Made,
         [](const std::string& f) { return WriteGif(f, {TricornIndexed(320, 240)}, 0, true); }},
        {"Fractals/Deep Zoom/zoom 1.jpg", T::Made,
         [](const std::string& f) {
             // The four zooms share one centre, and each is ten times narrower than the one
             // before. The iteration limit rises from 600 to 2000 along the way, because points
             // near the edge of the set take longer to escape in a deeper view.
             return WriteJpeg(
                 f,
                 Mandelbrot(640, 480, View(-0.743643887, 0.131825904, 0.05, 600, 1.0f), Classic, 2),
                 88, false);
         }},
        {"Fractals/Deep Zoom/zoom 2.jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f,
                              Mandelbrot(640, 480,
                                         View(-0.743643887, 0.131825904, 0.005, 900, 1.0f), Classic,
                                         2),
                              88, false);
         }},
        {"Fractals/Deep Zoom/zoom 3.jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f,
                              Mandelbrot(640, 480,
                                         View(-0.743643887, 0.131825904, 0.0005, 1400, 1.0f),
                                         Classic, 2),
                              88, false);
         }},
        {"Fractals/Deep Zoom/zoom 4.jpg", T::Made,
         [](const std::string& f) {
             // A pixel is about 0.00000008 wide here, still far above the spacing of doubles near
             // 0.74, which is about 1e-16. Neighbouring pixels therefore keep distinct
             // coordinates.
             return WriteJpeg(f,
                              Mandelbrot(640, 480,
                                         View(-0.743643887, 0.131825904, 0.00005, 2000, 1.0f),
                                         Classic, 2),
                              88, false);
         }},

        {"Landscapes/dawn.jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f, Landscape(1024, 768, Dawn(), 2), 88, false);
         }},
        {"Landscapes/noon.jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f, Landscape(800, 600, Noon(), 2), 88, false);
         }},
        {"Landscapes/night lake.png", T::Made,
         [](const std::string& f) { return WritePng(f, Landscape(480, 360, NightLake(), 2)); }},
        {"Landscapes/misty morning.bmp", T::Made,
         [](const std::string& f) { return WriteBmp(f, Landscape(320, 240, MistyMorning(), 3)); }},
        {"Landscapes/evening (small).jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f, Landscape(200, 150, Evening(), 3), 90, false);
         }},
        {"Landscapes/Panoramas/mountain panorama.jpg", T::Made,
         [](const std::string& f) {
             // The widest picture that must still get a thumbnail, so its file has to stay under
             // the limit at this quality.
             return WriteJpeg(f, Landscape(2400, 720, Dawn(), 2), 85, false);
         }},
        {"Landscapes/Panoramas/night panorama.jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f, Landscape(2000, 600, NightLake(), 2), 85, false);
         }},

        {"Patterns/stained glass.jpg", T::Made,
         [](const std::string& f) {
             return WriteJpeg(f, StainedGlass(800, 600, 90, 2), 88, false);
         }},
        {"Patterns/kaleidoscope.png", T::Made,
         [](const std::string& f) { return WritePng(f, Kaleidoscope(400, 400, 6)); }},
        {"Patterns/weave.bmp", T::Made,
         [](const std::string& f) { return WriteBmp(f, Weave(240, 240, 20)); }},
        {"Patterns/checker waves.jpg", T::Made,
         [](const std::string& f) { return WriteJpeg(f, CheckerWaves(640, 480), 88, false); }},
        {"Patterns/interference.png", T::Made,
         [](const std::string& f) { return WritePng(f, Interference(480, 360)); }},
        {"Patterns/truchet, large.jpg", T::Made,
         [](const std::string& f) { return WriteJpeg(f, Truchet(1024, 768, 48, 21), 88, false); }},
        {"Patterns/hexagons.jpg", T::Made,
         [](const std::string& f) { return WriteJpeg(f, HexTiles(640, 480, 24, 13), 88, false); }},
        {"Patterns/plasma, animated.gif", T::Made,
         [](const std::string& f) {
             // The last argument runs from 0 to 0.9375 in steps of 1/16 and leaves out 1.0.
             // Sixteen frames of 6 hundredths of a second take 0.96 s.
             return WriteGif(f, Frames(16, [](int i) { return Plasma(160, 120, i / 16.0f); }), 6,
                             false);
         }},
        {"Patterns/rainbow spiral.jpg", T::Made,
         [](const std::string& f) { return WriteJpeg(f, RainbowSpiral(480, 480), 88, false); }},
        {"Patterns/colour chart.bmp", T::Made,
         [](const std::string& f) { return WriteBmp(f, ColourChart(240, 320)); }},
        {"Patterns/kaleidoscope, small.jpg", T::Made,
         [](const std::string& f) { return WriteJpeg(f, Kaleidoscope(120, 120, 19), 90, false); }},
    };
}

const char* ReadMe =
    "A sample device folder for Varnok Viewer, made by the build (tools/makeSampleDevice).\n"
    "Everything here is drawn from code; the viewer lists only the pictures, not this file.\n";

// As in the encoders, the file is closed even when the write failed, and a failed close makes the
// result false, since the text may only be flushed there.
bool WriteText(const std::string& path, const char* text)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    bool ok = std::fputs(text, file) >= 0;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

// Returns 0 when the folder is in place, 1 when something could not be made or missed its planned
// size, and 2 for wrong arguments.
int main(int argc, char** argv)
{
    // The option counts only as the first of exactly two arguments. Alone it is taken for the
    // folder, and the dash check below then refuses it.
    bool verbose = argc == 3 && std::string(argv[1]) == "--verbose";
    // A folder named like an option ("--help") is a mistake, not a place to fill.
    if ((argc != 2 && !verbose) || argv[argc - 1][0] == '-') {
        std::fprintf(stderr, "usage: makeSampleDevice [--verbose] FOLDER\n");
        return 2;
    }
    namespace fs = std::filesystem;
    // The steady clock is not moved by changes to the system time, so the durations cannot jump or
    // turn negative.
    auto start = std::chrono::steady_clock::now();
    fs::path target = argv[argc - 1];
    fs::path partial = target;
    // Appends to the last name instead of adding a child: device becomes device.partial. As a
    // neighbour of the target it can be renamed into place without copying.
    partial += ".partial";
    std::error_code error;
    fs::remove_all(partial, error);
    // create_directories also returns false when the folder already exists. If the leftovers of an
    // earlier run could not be removed above, the run therefore stops here instead of mixing old
    // files with new ones.
    if (!fs::create_directories(partial, error)) {
        std::fprintf(stderr, "makeSampleDevice: cannot make %s\n", partial.c_str());
        return 1;
    }
    // From here on `ok` only goes from true to false. The loop carries on after a failure, so one
    // run reports all the entries that went wrong.
    bool ok = WriteText((partial / "README.txt").string(), ReadMe);
    int count = 0;
    for (const SampleFile& sample : Plan()) {
        fs::path file = partial / sample.path;
        // The result is not looked at: for a picture at the root the folder exists already, and a
        // folder that could not be made shows up when `make` fails to open its file.
        fs::create_directories(file.parent_path(), error);
        auto made = std::chrono::steady_clock::now();
        if (!sample.make(file.string())) {
            std::fprintf(stderr, "makeSampleDevice: cannot write %s\n", file.c_str());
            ok = false;
            // There is no file to measure, so the size check and the count are skipped.
            continue;
        }
        // The program gives files of ThumbnailLimit bytes or more no thumbnail: each picture
        // must land on the side of the limit it was planned for.
        uintmax_t size = fs::file_size(file, error);
        // The limit itself belongs to the large side: 499999 bytes is under it, 500000 is not.
        bool large = size >= ThumbnailLimit;
        // Catches both mistakes, a large file planned for a thumbnail and a small one planned
        // without. The message names the side that was planned, which is the opposite of the one
        // found.
        if (large != (sample.thumbnail == Thumbnail::TooLarge)) {
            std::fprintf(stderr, "makeSampleDevice: %s has %ju bytes, planned to be %s %ju\n",
                         sample.path, size, large ? "under" : "at least", ThumbnailLimit);
            ok = false;
        }
        if (verbose)
            std::printf(
                "%8ju bytes %6.2f s  %s\n", size,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count(),
                sample.path);
        ++count;
    }
    // The old folder has not been touched yet. The partial one stays behind, where its files can
    // be looked at, and the next run removes it.
    if (!ok)
        return 1;
    // A rename cannot replace a folder that has entries, so the old one goes first, and only now
    // that the new one is complete. The rename sets `error` afresh, so the test below judges the
    // rename alone; a target that could not be removed makes it fail.
    fs::remove_all(target, error);
    fs::rename(partial, target, error);
    if (error) {
        std::fprintf(stderr, "makeSampleDevice: cannot move %s into place\n", partial.c_str());
        return 1;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Reached only when every entry succeeded, so the count equals the length of the plan. The
    // README is not in it.
    std::printf("makeSampleDevice: %d pictures in %s (%.1f s)\n", count, target.c_str(), seconds);
    return 0;
}
