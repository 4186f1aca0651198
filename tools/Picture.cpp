// Rendering on several threads, colour helpers and noise.
#include "tools/Picture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

// Draws pictures by handing rows out to threads, and supplies the colour, ramp and noise functions
// that scenes are built from. ForEachRow starts up to seven threads beside the caller's own, and
// each takes the next row from one atomic counter, so a row is drawn once, in no fixed order; it
// returns after joining them, so the callback may refer to the caller's locals. Render runs on top
// of it, sums a scene's colours over each pixel and turns them into bytes last. The callback and
// the scene run concurrently and must not write shared data unguarded.
void ForEachRow(int height, const std::function<void(int y)>& row)
{
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::atomic<int> next{0};
    auto work = [&] {
        for (int y = next++; y < height; y = next++)
            row(y);
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
}

static uint8_t ToByte(float v)
{
    // Clamping comes first because a value such as 1.1 would otherwise round to 281 and wrap in
    // the byte.
    return uint8_t(std::lround(Clamp01(v) * 255.0f));
}

Picture Render(int width, int height, int samples, const Scene& scene)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(size_t(width) * height * 3);
    ForEachRow(height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            Colour sum{0, 0, 0};
            // Samples sit at the centres of equal sub-squares, at 0.25 and 0.75 for two a side.
            // Sums are clamped only after averaging, so samples brighter than 1 keep their full
            // weight.
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    sum = Add(sum, scene(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples));
            uint8_t* p = &picture.rgb[(size_t(y) * width + x) * 3];
            float n = float(samples * samples);
            p[0] = ToByte(sum.r / n);
            p[1] = ToByte(sum.g / n);
            p[2] = ToByte(sum.b / n);
        }
    });
    return picture;
}

Colour Rgb(unsigned hex)
{
    return {((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f};
}

Colour Mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Scale(Colour c, float factor)
{
    return {c.r * factor, c.g * factor, c.b * factor};
}

Colour Add(Colour a, Colour b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

Colour Hsv(float hue, float saturation, float value)
{
    // Only the fraction of a turn counts: -0.25 becomes 0.75, then 4.5, which is sector 4 with f
    // at 0.5.
    hue = (hue - std::floor(hue)) * 6.0f;
    int sector = int(hue) % 6;
    float f = hue - std::floor(hue);
    float p = value * (1 - saturation), q = value * (1 - saturation * f),
          t = value * (1 - saturation * (1 - f));
    switch (sector) {
    case 0:
        return {value, t, p};
    case 1:
        return {q, value, p};
    case 2:
        return {p, value, t};
    case 3:
        return {p, q, value};
    case 4:
        return {t, p, value};
    default:
        return {value, p, q};
    }
}

Colour Ramp::At(float t) const
{
    if (stops.empty())
        return {0, 0, 0};
    int n = int(stops.size());
    if (cyclic) {
        // The last stop blends back into the first: with 5 stops, 0.9 becomes 4.5, halfway from
        // stop 4 to stop 0.
        t = (t - std::floor(t)) * n;
        int i = int(t) % n;
        float f = t - std::floor(t);
        f = f * f * (3 - 2 * f);
        return Mix(stops[i], stops[(i + 1) % n], f);
    }
    t = Clamp01(t) * (n - 1);
    // At t = 1 this stays on the last pair, and the blend of 1 gives the final stop without
    // reading past it.
    int i = std::min(int(t), n - 2);
    if (n == 1)
        return stops[0];
    return Mix(stops[i], stops[i + 1], t - i);
}

Ramp MakeRamp(std::initializer_list<unsigned> hexStops, bool cyclic)
{
    Ramp ramp;
    for (unsigned hex : hexStops)
        ramp.stops.push_back(Rgb(hex));
    ramp.cyclic = cyclic;
    return ramp;
}

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

float SmoothStep(float edge0, float edge1, float v)
{
    // edge0 and edge1 must differ, or this divides by zero.
    float t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h =
        a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float HashUnit(uint32_t a, uint32_t b, uint32_t c)
{
    // A float holds 24 bits exactly, so dropping 8 keeps the result below 1, with no rounding up
    // to it.
    return (Hash(a, b, c) >> 8) / float(1 << 24);
}

float Noise(float x, float y, uint32_t seed)
{
    // Floor keeps tx and ty within 0..1 for negative coordinates too. Neighbouring cells hash the
    // same shared corners, so the noise has no steps between cells.
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto corner = [&](int dx, int dy) {
        return HashUnit(uint32_t(ix + dx), uint32_t(iy + dy), seed);
    };
    float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * tx;
    float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * tx;
    return top + (bottom - top) * ty;
}

float FractalNoise(float x, float y, int octaves, uint32_t seed)
{
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += Noise(x, y, seed + uint32_t(i) * 131u) * amplitude;
        total += amplitude;
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 9.7f;
        amplitude *= 0.5f;
    }
    // Dividing by the summed amplitudes (0.96875 for 5 octaves) keeps the range of Noise whatever
    // the number of octaves, which must be at least 1.
    return sum / total;
}
