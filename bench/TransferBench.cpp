// The device's transfers beside the plain library doing the same work: a full-screen block
// transfer beside memcpy of the same rows, and the viewer's stretches (a 2000x2000 picture at
// 1/24, a 60x80 part at 4/1 onto the whole screen) beside SDL2's nearest-pixel SDL_SoftStretch.
#include "bench/BenchSupport.h"
#include "platform/Internal.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

ContextHandle screenContext;
ContextHandle bigSource;     // 2000 x 2000
ContextHandle screenSource;  // 240 x 320

ContextHandle MemoryWith(int width, int height)
{
    ContextHandle context = CreateMemoryContext(NoHandle);
    SelectIntoContext(context, CreateCompatibleBitmap(NoHandle, width, height));
    Surface* surface = SurfaceOfContext(context);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            surface->top[int64_t(y) * surface->rowStep + x] = uint16_t(x * 31 + y * 17);
    return context;
}

bool Prepare()
{
    if (screenContext)
        return true;
    DeviceOptions options = {};
    options.headless = true;
    if (!OpenDevice(&options))
        return false;
    // A memory context stands for the screen, so the host's presenting is not counted.
    screenContext = MemoryWith(240, 320);
    bigSource = MemoryWith(2000, 2000);
    screenSource = MemoryWith(240, 320);
    return true;
}

SDL_Surface* SdlSurfaceOf(ContextHandle context)
{
    Surface* surface = SurfaceOfContext(context);
    return SDL_CreateRGBSurfaceWithFormatFrom(surface->top, surface->width, surface->height, 16,
                                              surface->rowStep * 2, SDL_PIXELFORMAT_RGB565);
}

void BlockTransferScreen(benchmark::State& state)
{
    if (!Prepare())
        return state.SkipWithError("no device");
    for (auto _ : state)
        BlockTransfer(screenContext, 0, 0, 240, 320, screenSource, 0, 0, SourceCopy);
}
BENCHMARK(BlockTransferScreen)->Unit(benchmark::kMicrosecond);

void PlainMemcpyScreen(benchmark::State& state)
{
    if (!Prepare())
        return state.SkipWithError("no device");
    Surface* to = SurfaceOfContext(screenContext);
    Surface* from = SurfaceOfContext(screenSource);
    for (auto _ : state) {
        for (int y = 0; y < 320; y++)
            memcpy(to->top + y * to->rowStep, from->top + y * from->rowStep, 240 * 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainMemcpyScreen)->Unit(benchmark::kMicrosecond);

// Argument: 0 = the whole 2000x2000 picture onto 83x83 (1/24); 1 = 60x80 onto 240x320 (4/1).
struct StretchCase {
    int width, height, sourceWidth, sourceHeight;
};
const StretchCase stretchCases[] = {{83, 83, 2000, 2000}, {240, 320, 60, 80}};

void StretchTransferViewer(benchmark::State& state)
{
    if (!Prepare())
        return state.SkipWithError("no device");
    const StretchCase& c = stretchCases[state.range(0)];
    for (auto _ : state)
        StretchTransfer(screenContext, 0, 0, c.width, c.height, bigSource, 100, 100, c.sourceWidth,
                        c.sourceHeight, SourceCopy);
}
BENCHMARK(StretchTransferViewer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void SdlSoftStretchViewer(benchmark::State& state)
{
    if (!Prepare())
        return state.SkipWithError("no device");
    const StretchCase& c = stretchCases[state.range(0)];
    SDL_Surface* to = SdlSurfaceOf(screenContext);
    SDL_Surface* from = SdlSurfaceOf(bigSource);
    // SDL needs the source rectangle inside its surface.
    SDL_Rect source = {0, 0, std::min(c.sourceWidth, 2000), std::min(c.sourceHeight, 2000)};
    SDL_Rect target = {0, 0, c.width, c.height};
    for (auto _ : state)
        SDL_SoftStretch(from, &source, to, &target);
    SDL_FreeSurface(to);
    SDL_FreeSurface(from);
}
BENCHMARK(SdlSoftStretchViewer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Each of ours as a multiple of the plain library's.
void PrintRatios(const RatioReporter& times)
{
    const char* const pairs[][3] = {
        {"BlockTransferScreen", "PlainMemcpyScreen", "full-screen block transfer / memcpy"},
        {"StretchTransferViewer/0", "SdlSoftStretchViewer/0", "stretch 2000x2000 at 1/24 / SDL"},
        {"StretchTransferViewer/1", "SdlSoftStretchViewer/1", "stretch 60x80 at 4/1 / SDL"},
    };
    for (const auto& pair : pairs) {
        double ours, plain;
        if (times.Time(pair[0], &ours) && times.Time(pair[1], &plain) && plain > 0)
            std::printf("%s: %.2f us vs %.2f us, ratio %.2f\n", pair[2], ours, plain, ours / plain);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PrintRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    CloseDevice();
    return 0;
}
