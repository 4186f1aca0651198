// Landscapes: a sky with sun (or moon and stars), streaks of cloud, ranges of hills that fade
// into the haze with distance, a wooded near hill and, when asked, a lake that mirrors it all.
#include "tools/Scenes.h"

#include <algorithm>
#include <cmath>

namespace {

struct Tree {
    bool present;
    float x, base, height;  // world position, foot and height, as fractions of picture height
};

struct Land {
    const LandscapeStyle& style;
    float aspect;  // width / height
    int columns;   // sample columns: the picture's width times the samples a pixel
    // The ridges depend only on the column, so they are worked out once per sample column.
    std::vector<std::vector<float>> ridges;
    std::vector<Tree> trees;
    static constexpr float TreeSpacing = 0.018f;

    // The top of range `i` (0 = farthest) at world position `wx`, as a fraction of height.
    float ComputeRidge(int i, float wx) const
    {
        float depth = style.layers > 1 ? float(i) / (style.layers - 1) : 1.0f;
        float frequency = 1.6f + 2.2f * (1 - depth);
        float n =
            FractalNoise(wx * frequency + 3.1f * i, 0.7f * i, 5, style.seed + uint32_t(i) * 17u);
        float top, amplitude;
        if (style.lake) {
            // Ranges stand behind the water; the nearest is a shore rising on the left.
            if (i == style.layers - 1) {
                float u = wx / aspect;
                float rise = SmoothStep(0.0f, 1.0f, u);
                return style.horizon + 0.05f + 0.6f * rise * rise + 0.09f * (n - 0.5f);
            }
            top = style.horizon - 0.15f + 0.11f * depth;
            amplitude = 0.12f - 0.07f * depth;
        } else {
            top = style.horizon - 0.16f + 0.36f * depth;
            amplitude = 0.14f + 0.06f * depth;
        }
        return top + amplitude * n;
    }

    Colour RangeColour(int i, float wx, float v, float ridge) const
    {
        float depth = style.layers > 1 ? float(i) / (style.layers - 1) : 1.0f;
        Colour base = Mix(Rgb(style.farLand), Rgb(style.nearLand), depth);
        float below = Clamp01((v - ridge) / 0.35f);
        Colour c = Scale(base, 1.0f - 0.35f * below * depth);
        float grain = FractalNoise(wx * 40, v * 40, 4, style.seed + 99u + uint32_t(i)) - 0.5f;
        c = Scale(c, 1.0f + 0.18f * grain * depth);
        // A rim of light along the top, strongest on far ranges toward the sun.
        float rim = std::exp(-(v - ridge) * 350.0f) * (0.25f + 0.35f * (1 - depth));
        c = Mix(c, Rgb(style.sun), Clamp01(rim));
        return Mix(c, Rgb(style.haze), (1 - depth) * 0.55f);
    }

    void Prepare(int width, int samples)
    {
        columns = width * samples;
        ridges.assign(size_t(style.layers), std::vector<float>(size_t(columns)));
        for (int i = 0; i < style.layers; ++i)
            for (int c = 0; c < columns; ++c)
                ridges[size_t(i)][size_t(c)] = ComputeRidge(i, (c + 0.5f) / columns * aspect);
        int count = int(aspect / TreeSpacing) + 6;
        for (int k = 0; k < count; ++k) {
            Tree tree;
            int id = k - 2;
            tree.present = HashUnit(uint32_t(id), style.seed, 5u) >= 0.45f;
            tree.x = (id + HashUnit(uint32_t(id), style.seed, 6u)) * TreeSpacing;
            tree.base = ComputeRidge(style.layers - 1, tree.x) + 0.01f;
            tree.height = 0.035f + 0.05f * HashUnit(uint32_t(id), style.seed, 7u);
            trees.push_back(tree);
        }
    }

    int Column(float u) const { return std::clamp(int(u * columns), 0, columns - 1); }

    float Ridge(int i, int column) const { return ridges[size_t(i)][size_t(column)]; }

    // A conifer standing on the nearest ridge, or false.
    bool InTree(float wx, float v, float nearRidge) const
    {
        if (v < nearRidge - 0.11f || v > nearRidge + 0.03f)
            return false;  // too far from the ridge for any tree
        int k0 = int(std::floor(wx / TreeSpacing)) + 2;
        for (int k = k0 - 2; k <= k0 + 2; ++k) {
            if (k < 0 || k >= int(trees.size()) || !trees[size_t(k)].present)
                continue;
            float kx = trees[size_t(k)].x, base = trees[size_t(k)].base,
                  height = trees[size_t(k)].height;
            float top = base - height;
            if (v < top || v > base)
                continue;
            float halfWidth = height * 0.28f * (v - top) / height;
            // Jagged boughs: three tiers.
            float tier = std::fmod((v - top) / height * 3.0f, 1.0f);
            halfWidth *= 0.75f + 0.35f * tier;
            if (std::fabs(wx - kx) < halfWidth)
                return true;
        }
        return false;
    }

    Colour Sky(float u, float v, float wx) const
    {
        float t = Clamp01(v / style.horizon);
        Colour c = Mix(Rgb(style.skyTop), Rgb(style.skyHorizon), std::pow(t, 1.6f));
        float dx = (u - style.sunX) * aspect, dy = v - style.sunY;
        float d = std::sqrt(dx * dx + dy * dy);
        Colour sun = Rgb(style.sun);
        c = Add(c, Scale(sun, 0.55f * std::exp(-d / 0.16f) + 0.35f * std::exp(-d / 0.04f)));
        if (style.stars) {
            float cell = 0.012f;
            int cx = int(std::floor(wx / cell)), cy = int(std::floor(v / cell));
            if (HashUnit(uint32_t(cx), uint32_t(cy), style.seed) > 0.93f) {
                float sx = (cx + HashUnit(uint32_t(cx), uint32_t(cy), 1u)) * cell;
                float sy = (cy + HashUnit(uint32_t(cx), uint32_t(cy), 2u)) * cell;
                float r = std::hypot(wx - sx, v - sy) / 0.0016f;
                float bright = HashUnit(uint32_t(cx), uint32_t(cy), 3u) * (1 - t);
                c = Add(c, Scale(Rgb(0xE8F0FF), bright * std::exp(-r * r)));
            }
        }
        // Long streaks of cloud, lit from below near the horizon.
        float cloud = FractalNoise(wx * 2.2f, v * 14.0f, 5, style.seed + 7u);
        float amount = SmoothStep(0.52f, 0.72f, cloud) * (0.25f + 0.6f * t) * 0.8f;
        Colour lit = Mix(Rgb(style.skyHorizon), sun, 0.45f);
        c = Mix(c, Mix(Scale(Rgb(style.skyTop), 1.3f), lit, t), amount);
        if (d < style.sunRadius)
            c = Mix(sun, Rgb(0xFFFFFF), 0.35f * (1 - d / style.sunRadius));
        return c;
    }

    // What is seen at (u, v) above the water line (or everywhere when there is no lake).
    Colour Above(float u, float v) const
    {
        float wx = u * aspect;
        int column = Column(u);
        for (int i = style.layers - 1; i >= 0; --i) {
            if (style.lake && i == style.layers - 1)
                continue;  // the shore is in front of the water, drawn separately
            float ridge = Ridge(i, column);
            if (style.lake && v > style.horizon)
                continue;
            if (v >= ridge)
                return RangeColour(i, wx, v, ridge);
        }
        return Sky(u, v, wx);
    }

    Colour At(float u, float v) const
    {
        float wx = u * aspect;
        int near = style.layers - 1;
        float nearRidge = Ridge(near, Column(u));
        if (InTree(wx, v, nearRidge))
            return Scale(Rgb(style.nearLand), 0.55f);
        if (style.lake) {
            if (v >= nearRidge)
                return RangeColour(near, wx, v, nearRidge);
            if (v > style.horizon) {
                float depth = v - style.horizon;
                float ripple =
                    0.006f *
                    std::sin(v * 420.0f + 6.0f * FractalNoise(wx * 8, v * 60, 3, style.seed)) *
                    (0.3f + depth * 4);
                float mirrored = 2 * style.horizon - v;
                Colour seen = Above(u + ripple, mirrored - depth * 0.02f);
                Colour water = Mix(seen, Scale(Rgb(style.skyTop), 0.6f), 0.25f + depth * 0.6f);
                return Scale(water, 0.85f);
            }
            return Above(u, v);
        }
        return Above(u, v);
    }
};

}  // namespace

Picture Landscape(int width, int height, const LandscapeStyle& style, int samples)
{
    Land land{style, float(width) / height, 0, {}, {}};
    land.Prepare(width, samples);
    return Render(width, height, samples,
                  [&](double x, double y) { return land.At(float(x / width), float(y / height)); });
}
