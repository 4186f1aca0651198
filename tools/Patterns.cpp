// Patterns with detail: tilings, interference, glass, weaving, a test chart and a plasma.
#include "tools/Scenes.h"

#include <algorithm>
#include <cmath>

namespace {

// Draws patterns as functions of a point in pixel coordinates. Most functions pass a lambda to
// Render, which calls it for several points in each pixel, from several threads at once, and
// averages the colours, so the lambdas only read what they capture and keep nothing between
// points. The marbles and the plasma fill their own buffers through ForEachRow, where a row writes
// only its own pixels, and the spinner uses a plain loop. Whatever looks random comes from hashing
// a cell or item number with the seed, so equal arguments give equal pictures.
const float Pi = 3.14159265f;

// Floor, unlike truncation, keeps the result from turning negative: -0.25 gives 0.75, so a phase
// can pass below zero without a break.
float Fract(float v)
{
    return v - std::floor(v);
}

}  // namespace

Picture Truchet(int width, int height, int tile, uint32_t seed)
{
    // Quarter circles joining the edge middles of each tile, turned at random, drawn as lit tubes.
    Ramp tubes = MakeRamp({0xFF6B6B, 0xFFD93D, 0x6BCB77, 0x4D96FF, 0xB15EFF}, true);
    // The ramp can be captured by reference because Render joins its threads before it returns,
    // while the ramp still exists.
    return Render(width, height, 3, [=, &tubes](double x, double y) {
        int tx = int(std::floor(x / tile)), ty = int(std::floor(y / tile));
        float fx = float(x / tile - tx), fy = float(y / tile - ty);
        // Mirroring fx swaps which pair of opposite corners the arcs curve round. Either way the
        // arcs, of radius 0.5, cross the tile's edges at their middles, so the tubes of
        // neighbouring tiles meet.
        if (Hash(uint32_t(tx), uint32_t(ty), seed) & 1)
            fx = 1 - fx;
        float d1 = std::hypot(fx, fy), d2 = std::hypot(fx - 1, fy - 1);
        float offset = std::min(std::fabs(d1 - 0.5f), std::fabs(d2 - 0.5f));
        const float half = 0.16f;
        Colour background = Mix(Rgb(0x141829), Rgb(0x1F2540), float(y / height));
        if (offset >= half) {
            float shadow = SmoothStep(half, half + 0.12f, offset);
            return Scale(background, 0.55f + 0.45f * shadow);
        }
        // Height of a round tube across its width: 1 on the centre line, 0.87 at offset 0.08 and 0
        // at the side. The test above keeps the root's argument from going negative.
        float light = std::sqrt(1 - (offset / half) * (offset / half));
        Colour c = tubes.At(float((x + y) / (width + height)) * 1.5f);
        c = Scale(c, 0.35f + 0.65f * light);
        return Mix(c, Rgb(0xFFFFFF), std::pow(light, 12.0f) * 0.6f);
    });
}

Picture HexTiles(int width, int height, float size, uint32_t seed)
{
    // Glazed hexagonal tiles with grout and a bevel, each tile a shade from a ceramic palette.
    const Colour glazes[] = {Rgb(0x1D5C7A), Rgb(0x2B8AA6), Rgb(0xE7E2D3), Rgb(0xC9853A),
                             Rgb(0x2F6E5A), Rgb(0xF0C75E), Rgb(0x9B3D3D)};
    return Render(width, height, 3, [=](double x, double y) {
        // Axial coordinates of pointy-top hexagons, rounded to the nearest cell centre.
        float q = float((std::sqrt(3.0) / 3 * x - y / 3.0) / size), r = float(2.0 / 3 * y / size);
        float cx = q, cz = r, cy = -cx - cz;
        float rx = std::round(cx), ry = std::round(cy), rz = std::round(cz);
        float dx = std::fabs(rx - cx), dy = std::fabs(ry - cy), dz = std::fabs(rz - cz);
        // The three coordinates must sum to zero, which separate rounding can break, so the one
        // that moved furthest is rebuilt from the others. (0.45, -0.8, 0.35) rounds to (0, -1, 0);
        // the first moved most and becomes 1, giving (1, -1, 0).
        if (dx > dy && dx > dz)
            rx = -ry - rz;
        else if (dy > dz)
            ry = -rx - rz;
        else
            rz = -rx - ry;
        // Each row lies 1.5 sizes below the last and half a tile further right, hence rz / 2.
        float centreX = size * std::sqrt(3.0f) * (rx + rz / 2), centreY = size * 1.5f * rz;
        float px = float(x) - centreX, py = float(y) - centreY;
        // Distance to the hexagon's edge, 0 at the middle to 1 at the edge.
        float ax = std::fabs(px), ay = std::fabs(py);
        // The first term reaches 1 at the upright sides, the second at the slanted ones, and the
        // larger decides. With size 40, a point 20 pixels straight to the right gives 0.58.
        float edge = std::max(ax * 2 / std::sqrt(3.0f), ax / std::sqrt(3.0f) + ay) / size;
        if (edge > 0.92f)
            return Rgb(0x3A3631);
        // One hash picks both glaze and shade, so all samples inside a tile agree on them.
        uint32_t h = Hash(uint32_t(int(rx) + 1000), uint32_t(int(rz) + 1000), seed);
        Colour c = glazes[h % 7];
        c = Scale(c, 0.85f + 0.3f * HashUnit(h));
        float bevel = SmoothStep(0.72f, 0.92f, edge);
        // px and py are negative toward the top left, so lit is positive there and brightens the
        // bevel; on the opposite sides it darkens it.
        float lit = (-px - py) / (size * 1.4f);  // light from the top left
        c = Scale(c, 1.0f + bevel * lit * 0.5f - bevel * 0.15f);
        float gloss = std::exp(
            -((px + size * 0.3f) * (px + size * 0.3f) + (py + size * 0.35f) * (py + size * 0.35f)) /
            (size * size * 0.04f));
        return Mix(c, Rgb(0xFFFFFF), gloss * 0.35f);
    });
}

Picture ColourChart(int width, int height)
{
    // Colour bars, grey steps and ramps, a hue sweep, line pairs and a zone plate.
    const unsigned bars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                              0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    return Render(width, height, 2, [=](double x, double y) {
        float u = float(x / width);
        float v = float(y / height);
        // The bands are tested from the top down, so each test needs only the band's bottom edge.
        if (v < 0.22f)
            return Rgb(bars[std::min(7, int(u * 8))]);
        if (v < 0.30f)
            return Scale(Rgb(0xFFFFFF), std::min(15, int(u * 16)) / 15.0f);
        if (v < 0.36f)
            return Scale(Rgb(0xFFFFFF), u);
        if (v < 0.54f) {
            // Rounding near the bottom of the band could make this 3, which the min below brings
            // back to the last primary.
            int band = int((v - 0.36f) / 0.06f);
            Colour primaries[3] = {Rgb(0xFF0000), Rgb(0x00FF00), Rgb(0x0000FF)};
            return Scale(primaries[std::min(band, 2)], u);
        }
        if (v < 0.61f)
            return Hsv(u, 1.0f, 1.0f);
        if (v < 0.70f) {
            // Line pairs of 1, 2, 3 and 4 pixels, vertical then horizontal.
            int group = std::min(3, int(u * 4));
            int period = 2 * (group + 1);
            bool vertical = v < 0.655f;
            // Whole pixel numbers make the samples in a pixel agree on the position, so the lines
            // stay sharp after averaging. In the third group the period is 6: positions 0 to 2 are
            // white and 3 to 5 black.
            int position = vertical ? int(std::floor(x)) : int(std::floor(y));
            return (position % period) < period / 2 ? Rgb(0xFFFFFF) : Rgb(0x000000);
        }
        // Zone plate: rings whose spacing shrinks outward, centred in the lower part.
        double cx = x - width / 2.0, cy = y - height * 0.85;
        // The phase grows with the square of the radius, so the rings are about 262 / radius
        // pixels apart: 5.2 at radius 50 and 2.6 at radius 100.
        double phase = (cx * cx + cy * cy) * 0.012;
        float value = 0.5f + 0.5f * float(std::cos(phase));
        return Mix(Rgb(0x101820), Rgb(0xF0F4FF), value);
    });
}

Picture Interference(int width, int height)
{
    // Ripples from three sources, added, through a deep-sea colour ramp.
    Ramp ramp = MakeRamp({0x02111B, 0x0B4F6C, 0x20A4C8, 0xB8F3FF, 0xFFFFFF}, false);
    struct Source {
        float x, y, k;
    };
    const Source sources[3] = {{0.3f, 0.35f, 0.21f}, {0.72f, 0.3f, 0.19f}, {0.5f, 0.8f, 0.23f}};
    return Render(width, height, 2, [=, &ramp](double x, double y) {
        float sum = 0;
        for (const Source& s : sources) {
            float r = float(std::hypot(x - s.x * width, y - s.y * height));
            // k is in radians per pixel, so 0.21 makes waves about 30 pixels long whatever the
            // picture's size. The divisor halves a ripple 250 pixels from its source.
            sum += std::cos(r * s.k) / (1 + r * 0.004f);
        }
        // The sum stays within -3 to 3, which gives -0.1 to 1.1 here; this ramp is not cyclic, so
        // At clamps the excess.
        return ramp.At(0.5f + sum / 5.0f);
    });
}

Picture StainedGlass(int width, int height, int cells, uint32_t seed)
{
    // Voronoi cells of jewel-coloured glass in lead, lit from behind through the middle.
    std::vector<float> px(cells), py(cells);
    for (int i = 0; i < cells; ++i) {
        px[i] = HashUnit(uint32_t(i), seed, 1u) * width;
        py[i] = HashUnit(uint32_t(i), seed, 2u) * height;
    }
    const Colour jewels[] = {Rgb(0xB3122E), Rgb(0x1747A6), Rgb(0x138A5E), Rgb(0xE8A317),
                             Rgb(0x6A1B9A), Rgb(0x0E8FA8), Rgb(0xD9531E)};
    return Render(width, height, 2, [=](double x, double y) {
        float best = 1e30f, second = 1e30f;
        int nearest = 0;
        for (int i = 0; i < cells; ++i) {
            float d = float(std::hypot(x - px[i], y - py[i]));
            if (d < best) {
                // The old best becomes the runner-up, so the two smallest distances survive
                // whatever the order of the cells. A tie leaves them equal, which counts as lead.
                second = best;
                best = d;
                nearest = i;
            } else if (d < second) {
                second = d;
            }
        }
        // The distances are equal on the border between two cells. Along the line joining the
        // centres their difference grows by 2 a pixel, so the lead is 2.6 pixels wide there and
        // wider elsewhere on the border. With no cells both values are still 1e30 and the whole
        // picture is lead.
        if (second - best < 2.6f)
            return Rgb(0x1A1A1E);
        Colour c = jewels[Hash(uint32_t(nearest), seed) % 7];
        float glow = 1.1f - 0.7f * float(std::hypot(x / width - 0.5, y / height - 0.45));
        // Adding the cell number to the seed gives each pane its own grain, so the texture does
        // not run on across the lead.
        float texture = 0.85f + 0.3f * FractalNoise(float(x) * 0.05f, float(y) * 0.05f, 4,
                                                    seed + uint32_t(nearest));
        c = Scale(c, glow * texture);
        float rim = SmoothStep(2.6f, 7.0f, second - best);
        return Scale(c, 0.6f + 0.4f * rim);
    });
}

Picture RainbowSpiral(int width, int height)
{
    return Render(width, height, 3, [=](double x, double y) {
        float dx = float(x - width / 2.0), dy = float(y - height / 2.0);
        // The small addition keeps the logarithm finite at the exact centre.
        float r = std::hypot(dx, dy) + 1e-3f, angle = std::atan2(dy, dx);
        // atan2 jumps by a whole turn on the left of the centre. Times 5 that is a whole number of
        // arms, which Fract removes, so no seam shows; a fractional number of arms would leave
        // one.
        float arms = Fract(angle / (2 * Pi) * 5 + std::log(r) * 1.6f);
        float band = SmoothStep(0.0f, 0.08f, arms) * (1 - SmoothStep(0.55f, 0.63f, arms));
        Colour c = Hsv(angle / (2 * Pi) + std::log(r) * 0.25f, 0.8f, 0.25f + 0.75f * band);
        float fade = Clamp01(r / (0.05f * width));
        return Mix(Rgb(0xFFFFFF), c, fade);
    });
}

Picture Kaleidoscope(int width, int height, uint32_t seed)
{
    // Noise folded into twelve mirrored wedges.
    Ramp ramp = MakeRamp({0x2B0F54, 0xAB1F65, 0xFF4F5A, 0xFF9E3D, 0xFFE9A8, 0x3FC1C9}, true);
    return Render(width, height, 2, [=, &ramp](double x, double y) {
        float dx = float(x - width / 2.0), dy = float(y - height / 2.0);
        float r = std::hypot(dx, dy) / (0.5f * std::min(width, height));
        float angle = std::atan2(dy, dx);
        float wedge = 2 * Pi / 12;
        // The added turn keeps fmod's argument positive, as atan2 starts at -Pi. Wedges are 30
        // degrees wide and fold at 15: an angle of 50 leaves 20, which folds to 10, and -40 ends
        // at the same 10.
        float a = std::fmod(angle + 2 * Pi, wedge);
        if (a > wedge / 2)
            a = wedge - a;
        float fx = r * std::cos(a) * 3.0f, fy = r * std::sin(a) * 3.0f;
        float n = FractalNoise(fx + 10, fy + 10, 5, seed);
        float rings = 0.5f + 0.5f * std::sin(r * 18.0f + n * 6.0f);
        Colour c = ramp.At(n * 2.2f + r * 0.4f);
        c = Scale(c, 0.55f + 0.45f * rings);
        return Mix(c, Rgb(0x0B0614), SmoothStep(0.95f, 1.35f, r));
    });
}

Picture Weave(int width, int height, int strand)
{
    // Over-and-under ribbons; each ribbon is rounded across and dips where it passes under.
    const Colour warp[] = {Rgb(0x2E4A7D), Rgb(0x3F6FB5), Rgb(0xD9C7A3)};
    const Colour weft[] = {Rgb(0xA33B2E), Rgb(0xE0863A), Rgb(0xF2E3C2)};
    return Render(width, height, 2, [=](double x, double y) {
        int i = int(std::floor(x / strand)), j = int(std::floor(y / strand));
        float fx = float(x / strand - i), fy = float(y / strand - j);
        bool warpOnTop = ((i + j) & 1) == 0;
        float gap = 0.08f;
        bool inWarp = fx > gap && fx<1 - gap, inWeft = fy> gap && fy < 1 - gap;
        if (!inWarp && !inWeft)
            return Rgb(0x15110D);
        // Beside a weft ribbon only the warp is present, so it shows even in tiles where it runs
        // underneath. The case with neither ribbon has already returned.
        bool showWarp = inWarp && (warpOnTop || !inWeft);
        float across = showWarp ? (fx - 0.5f) / (0.5f - gap) : (fy - 0.5f) / (0.5f - gap);
        float along = showWarp ? fy : fx;
        // across runs from -1 to 1 between the ribbon's edges; the max catches rounding just
        // beyond them, which would make the root NaN.
        float round = std::sqrt(std::max(0.0f, 1 - across * across));
        float dip = 0.65f + 0.35f * std::sin(along * Pi);
        // Needs i and j from 0 up, because a negative remainder would index before the array;
        // Render's coordinates start at 0.
        Colour c = showWarp ? warp[i % 3] : weft[j % 3];
        // Fine threads along the ribbon.
        float thread = 0.9f + 0.1f * std::sin((showWarp ? float(x) : float(y)) * 2.6f);
        return Scale(c, (0.35f + 0.65f * round) * dip * thread);
    });
}

Picture CheckerWaves(int width, int height)
{
    return Render(width, height, 3, [=](double x, double y) {
        float u = float(x / width), v = float(y / height);
        float wx = u * 12 + 0.6f * std::sin(v * 9.0f + u * 3.0f);
        // Height over width makes the squares as tall as they are wide before the waves bend them.
        float wy = v * 12 * height / width + 0.6f * std::sin(u * 8.0f - v * 2.0f);
        // The waves push wy below zero near the top. Floor puts -0.3 in a cell of its own, where
        // truncation would join it to the cell of 0.3.
        bool dark = ((int(std::floor(wx)) + int(std::floor(wy))) & 1) != 0;
        Colour a = Hsv(0.55f + 0.25f * u, 0.7f, 0.95f), b = Hsv(0.95f + 0.2f * v, 0.75f, 0.35f);
        return dark ? b : a;
    });
}

AlphaPicture Marbles(int width, int height, uint32_t seed)
{
    // Glass marbles: a swirl of colour inside, a highlight, and a soft edge; nothing between.
    struct Marble {
        float x, y, r;
        float hue;
    };
    std::vector<Marble> marbles;
    // One marble in each cell of a 4 x 3 grid, nudged about, in hues spread round the wheel.
    for (int i = 0; i < 12; ++i) {
        float r = (0.10f + 0.05f * HashUnit(uint32_t(i), seed, 3u)) * std::min(width, height);
        float cx = (i % 4 + 0.5f + 0.4f * (HashUnit(uint32_t(i), seed, 1u) - 0.5f)) / 4;
        float cy = (i / 4 + 0.5f + 0.4f * (HashUnit(uint32_t(i), seed, 2u) - 0.5f)) / 3;
        // 5 and 12 share no factor, so the twelve marbles take twelve different steps of the
        // wheel: 0, 5, 10, 3 and so on, which also keeps neighbours in a row far apart in hue.
        marbles.push_back({cx * width, cy * height, r,
                           (i * 5 % 12) / 12.0f + 0.03f * HashUnit(uint32_t(i), seed, 4u)});
    }
    AlphaPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(size_t(width) * height * 4);
    const int samples = 4;
    ForEachRow(height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int s = 0; s < samples * samples; ++s) {
                float sx = x + (s % samples + 0.5f) / samples,
                      sy = y + (s / samples + 0.5f) / samples;
                // Later marbles lie on top, so the search runs backwards and stops at the first
                // hit; a marble underneath adds nothing to that sample.
                for (int i = int(marbles.size()) - 1; i >= 0; --i) {
                    const Marble& m = marbles[size_t(i)];
                    float dx = (sx - m.x) / m.r, dy = (sy - m.y) / m.r;
                    float d2 = dx * dx + dy * dy;
                    if (d2 >= 1)
                        continue;
                    float z = std::sqrt(1 - d2);
                    float swirl = std::sin(std::atan2(dy, dx) * 3 + std::sqrt(d2) * 7 + m.hue * 20);
                    Colour c = Hsv(m.hue + 0.08f * swirl, 0.75f, 0.45f + 0.4f * z);
                    // The weights form a direction of nearly unit length toward the upper left and
                    // the viewer, so the sum is about the cosine between it and the surface normal
                    // (dx, dy, z). The high power narrows that to a small spot.
                    float spot = std::pow(Clamp01(-0.45f * dx - 0.55f * dy + 0.7f * z), 24.0f);
                    c = Mix(c, Rgb(0xFFFFFF), spot);
                    float alpha = 0.75f + 0.25f * (1 - z);  // glass: clearer in the middle
                    sum[0] += c.r * alpha;
                    sum[1] += c.g * alpha;
                    sum[2] += c.b * alpha;
                    sum[3] += alpha;
                    break;
                }
            }
            uint8_t* p = &picture.rgba[(size_t(y) * width + x) * 4];
            float a = sum[3] / (samples * samples);
            // The colour sums are weighted by alpha, so dividing by the summed alpha keeps samples
            // that missed from darkening the edge. If 8 of 16 samples hit with alpha 0.9, the
            // alpha is 0.45 (byte 115) and the colour is the average of those 8 alone.
            for (int c = 0; c < 3; ++c)
                p[c] = a > 0 ? uint8_t(std::lround(Clamp01(sum[c] / sum[3]) * 255)) : 0;
            p[3] = uint8_t(std::lround(Clamp01(a) * 255));
        }
    });
    return picture;
}

IndexedPicture Plasma(int width, int height, float phase)
{
    IndexedPicture picture;
    picture.width = width;
    picture.height = height;
    Ramp ramp = MakeRamp({0x12005E, 0x7B1FA2, 0xFF4081, 0xFFC107, 0x00E5FF, 0x1A237E}, true);
    // Steps of 1/256 suit a cyclic ramp: entry 256 would be entry 0 again, so index 255 runs on
    // into 0.
    for (int i = 0; i < 256; ++i)
        picture.palette.push_back(ramp.At(i / 256.0f));
    picture.indices.resize(size_t(width) * height);
    float turn = phase * 2 * Pi;
    ForEachRow(height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            float u = float(x) / width * 6, v = float(y) / height * 6 * height / width;
            float value = std::sin(u * 1.3f + turn) + std::sin(v * 1.7f - turn) +
                          std::sin((u + v) * 0.9f + turn) +
                          std::sin(std::hypot(u - 3 + std::sin(turn), v - 2) * 2.1f);
            // Four sines span -4 to 4, so the division and the 0.5 bring them to 0..1. Phases 0
            // and 1 give the same picture, up to rounding: turn has gone full circle and Fract
            // drops the added 1, so an animation can loop.
            float t = Fract(value / 8.0f + 0.5f + phase);
            picture.indices[size_t(y) * width + x] = uint8_t(int(t * 256) & 255);
        }
    });
    return picture;
}

IndexedPicture Spinner(int size, int frame, int frames)
{
    // Twelve dots round a circle; the lit dot moves on one place each frame, trailing a fade.
    IndexedPicture picture;
    picture.width = picture.height = size;
    Colour background = Rgb(0x10182B), lit = Rgb(0x7FD4FF);
    for (int i = 0; i < 64; ++i)
        picture.palette.push_back(Mix(background, lit, i / 63.0f));
    picture.indices.resize(size_t(size) * size);
    // The head advances 12 / frames places a frame: one place with 12 frames, half a place with
    // 24. frames must not be zero.
    float head = float(frame) / frames * 12;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float value = 0;
            for (int s = 0; s < 16; ++s) {
                float sx = x + (s % 4 + 0.5f) / 4 - size / 2.0f,
                      sy = y + (s / 4 + 0.5f) / 4 - size / 2.0f;
                for (int k = 0; k < 12; ++k) {
                    float a = k / 12.0f * 2 * Pi;
                    float cx = std::cos(a) * size * 0.34f, cy = std::sin(a) * size * 0.34f;
                    if (std::hypot(sx - cx, sy - cy) < size * 0.075f) {
                        // Places the dot trails the head; the added 12 keeps it from being
                        // negative. With the head at 3, dot 2 is 1 behind and gets 0.80, while dot
                        // 4 is 11 behind and gets 0.15.
                        float behind = std::fmod(head - k + 12, 12.0f);
                        value += 0.15f + 0.85f * std::pow(1 - behind / 12, 3.0f);
                        // The dots are too far apart to overlap, so a sample can lie in only one.
                        break;
                    }
                }
            }
            picture.indices[size_t(y) * size + x] = uint8_t(std::lround(value / 16 * 63));
        }
    }
    return picture;
}
