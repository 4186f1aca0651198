// The same script gives the same screens however fast the thumbnail worker runs: the real
// program in a child process, its worker slowed in a different way on each run.
#include "tests/reliability/TestFaults.h"

#include "browser/ThumbnailWorker.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int PictureCount = 15;  // the first page, its extra row and a row below
constexpr int FirstExtraTile = 9;
// The extra row shows from 310 to 319, its thumbnail boxes (and its pictures, 54 high) from 315.
constexpr int ExtraRowVisibleFrom = 315;

uint32_t ColourOf(int i)
{
    return 0x102030u + static_cast<uint32_t>(i) * 0x0F0B07u;
}

// How a run slows its worker: each load of an index in [from, to) sleeps `milliseconds`.
struct Slowdown {
    const char* name;
    int32_t from;
    int32_t to;
    int milliseconds;
};
Slowdown slowdown;  // the child's

void SlowLoad(int32_t index, BitmapHandle)
{
    if (index >= slowdown.from && index < slowdown.to)
        std::this_thread::sleep_for(std::chrono::milliseconds(slowdown.milliseconds));
}

// A shot at the start, before any wait, and the one the "wait, idle, shot" script takes.
constexpr const char* RunScript = "shot start.png\nwait 1000\nidle\nshot idle.png\n";

TEST(WorkerTimingTest, EveryRunOfAScriptGivesTheSameScreens)
{
    TempFolder folder;
    std::string root = folder.MakeFolder("root");
    for (int i = 0; i < PictureCount; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        ASSERT_TRUE(WritePicture(root + "/" + name, PictureKind::Png, 44, 54, ColourOf(i)));
    }
    const Slowdown runs[] = {
        {"unslowed", 0, 0, 0},
        {"every load", 0, PictureCount, 4},
        {"the extra row and after", FirstExtraTile, PictureCount, 25},
        {"the first load", 0, 1, 60},
        {"the last full row", 6, FirstExtraTile, 25},
    };
    const char* const shotNames[] = {"start.png", "idle.png"};
    std::vector<uint8_t> unslowed[2];  // the first run's pixels of each shot
    for (const Slowdown& run : runs) {
        SCOPED_TRACE(run.name);
        std::string shots = folder.MakeFolder("shots-" + std::to_string(&run - runs));
        int exitCode = RunProgramInChild(root, shots + "/settings", shots, RunScript, [&] {
            slowdown = run;
            SetThumbnailLoadHook(SlowLoad);
        });
        ASSERT_EQ(exitCode, 0);
        Shot idle = LoadShot(shots + "/idle.png");
        ASSERT_TRUE(idle.Valid());
        // Every thumbnail is in, the extra row's too, though its own arrivals cause no repaint.
        for (int i = 0; i < FirstExtraTile + 3; i++) {
            int y = i < FirstExtraTile ? TileTop(i) + TileSide / 2 : ExtraRowVisibleFrom + 2;
            EXPECT_TRUE(ColoursNear(idle.Pixel(TileLeft(i) + TileSide / 2, y), ColourOf(i)))
                << "tile " << i;
        }
        for (int s = 0; s < 2; s++) {
            Shot shot = LoadShot(shots + "/" + shotNames[s]);
            ASSERT_TRUE(shot.Valid()) << shotNames[s];
            if (&run == runs)
                unslowed[s] = shot.rgb;
            else
                EXPECT_TRUE(shot.rgb == unslowed[s]) << shotNames[s] << " differs";
        }
    }
}

}  // namespace
