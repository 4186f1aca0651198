// RGB565 conversion and PNG writing.
#include "resources/artwork/Output.h"

#include "tools/encoders/Encoders.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <utility>

// Turns float canvases into the program's 16-bit pixels and back, and into PNG files. ToRgb565
// sends each pixel either through the ordered pattern or through NearestWithoutTint, and both rely
// on Quantise to pick a level. FromRgb565 undoes the packing with Widened, the same widening
// NearestWithoutTint measures its errors against, so a preview shows the very colours that were
// compared.
static int Quantise(float value, int levels, float offset)
{
    return std::clamp(int(std::floor(value * levels + offset)), 0, levels);
}

// Repeating the top bits makes a full field reach exactly 255: 31 gives 248 | 7, and 16 gives 128
// | 4 = 132.
static float Widened(int field, int bits)
{
    int value = bits == 5 ? (field << 3 | field >> 2) : (field << 2 | field >> 4);
    return value / 255.0f;
}

// Of the eight 565 colours around `c`, the one that errs least, with errors of tint counting
// double: plain rounding of 5- and 6-bit fields can tint a pale grey or blue pink or green.
static uint16_t NearestWithoutTint(Rgba c)
{
    float best = 1e30f;
    uint16_t chosen = 0;
    // Offset 0 rounds down, so each loop tries the level below and the one above; at full scale
    // the upper one is cut off and a single level remains.
    int r0 = Quantise(c.r, 31, 0.0f), g0 = Quantise(c.g, 63, 0.0f), b0 = Quantise(c.b, 31, 0.0f);
    for (int r = r0; r <= std::min(r0 + 1, 31); ++r)
        for (int g = g0; g <= std::min(g0 + 1, 63); ++g)
            for (int b = b0; b <= std::min(b0 + 1, 31); ++b) {
                float dr = Widened(r, 5) - c.r, dg = Widened(g, 6) - c.g, db = Widened(b, 5) - c.b;
                float dy = 0.299f * dr + 0.587f * dg + 0.114f * db;
                float tint = (dr - dy) * (dr - dy) + (dg - dy) * (dg - dy) + (db - dy) * (db - dy);
                // dy is the brightness error; tint is how far the channel errors stray from it,
                // and is zero when all three err alike.
                float error = dy * dy + 2 * tint;
                if (error < best) {
                    best = error;
                    chosen = uint16_t(r << 11 | g << 5 | b);
                }
            }
    return chosen;
}

std::vector<uint16_t> ToRgb565(const Canvas& canvas, bool dither)
{
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<uint16_t> out(size_t(canvas.width) * canvas.height);
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            Rgba c = PixelAt(canvas, x, y);
            uint16_t& pixel = out[size_t(y) * canvas.width + x];
            // The same limit at which AlphaOf rounds to 0, so colour and alpha agree on which
            // pixels are empty.
            if (c.a < 0.5f / 255) {
                pixel = 0;  // transparent in the icon's alpha byte (see AlphaOf)
            } else if (dither) {
                // Offsets run from 1/32 to 31/32. A level of 10.25 becomes 11 only where the cell
                // is 12 or more, 4 cells of 16, so the area averages 10.25.
                float offset = (bayer[y & 3][x & 3] + 0.5f) / 16.0f;
                pixel = uint16_t(Quantise(c.r, 31, offset) << 11 | Quantise(c.g, 63, offset) << 5 |
                                 Quantise(c.b, 31, offset));
            } else {
                pixel = NearestWithoutTint(c);
            }
        }
    }
    return out;
}

std::vector<uint8_t> AlphaOf(const Canvas& canvas)
{
    std::vector<uint8_t> out(size_t(canvas.width) * canvas.height);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(std::lround(std::clamp(canvas.pixels[i * 4 + 3], 0.0f, 1.0f) * 255));
    return out;
}

Canvas FromRgb565(const std::vector<uint16_t>& pixels, int width, int height)
{
    Canvas canvas = MakeCanvas(width, height, Hex(0));
    // `pixels` must not hold more than width * height entries, since its size drives the writes.
    for (size_t i = 0; i < pixels.size(); ++i) {
        unsigned p = pixels[i];
        canvas.pixels[i * 4] = Widened(int(p >> 11), 5);
        canvas.pixels[i * 4 + 1] = Widened(int((p >> 5) & 63), 6);
        canvas.pixels[i * 4 + 2] = Widened(int(p & 31), 5);
        canvas.pixels[i * 4 + 3] = 1.0f;
    }
    return canvas;
}

bool WritePng(const std::string& path, const Canvas& canvas, bool withAlpha, int zoom)
{
    int channels = withAlpha ? 4 : 3;
    int width = canvas.width * zoom, height = canvas.height * zoom;
    std::vector<uint8_t> bytes(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division repeats each pixel `zoom` times both ways, so `zoom` must be at
            // least 1.
            Rgba c = PixelAt(canvas, x / zoom, y / zoom);
            // Without an alpha channel the colour is blended onto black.
            if (!withAlpha)
                c = {c.r * c.a, c.g * c.a, c.b * c.a, 1.0f};
            float v[4] = {c.r, c.g, c.b, c.a};
            for (int k = 0; k < channels; ++k)
                bytes[(size_t(y) * width + x) * channels + k] =
                    uint8_t(std::lround(std::clamp(v[k], 0.0f, 1.0f) * 255));
        }
    }
    return WriteEncodedFile(path, EncodePng({width, height, channels, std::move(bytes)}));
}

bool MakeFolders(const std::string& path)
{
    // Starting at 1 skips a leading slash. "a/b" makes "a", then "a/b"; folders that already exist
    // are accepted.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}
