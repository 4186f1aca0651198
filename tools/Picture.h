// Pictures for the sample device folder: 8-bit RGB (or indexed) pixels, drawn by functions of a
// point, with the helpers the scenes share (colour ramps, noise, rows drawn on several threads).
// Everything here is deterministic: the same program makes the same bytes on every run.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

struct Colour {
    float r, g, b;  // 0..1
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
};

// A picture with alpha, for the one PNG that has transparent parts.
struct AlphaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// A picture of palette indices (for GIF), one frame of an animation or the whole picture.
struct IndexedPicture {
    int width = 0;
    int height = 0;
    std::vector<Colour> palette;   // up to 256 colours
    std::vector<uint8_t> indices;  // one a pixel, top row first
};

typedef std::function<Colour(double x, double y)> Scene;

// Draws `scene` at every pixel, averaging samples x samples points spread over the pixel. The
// scene sees pixel coordinates: (0, 0) is the top-left corner of the picture.
Picture Render(int width, int height, int samples, const Scene& scene);
// Calls `row(y)` for every row, on several threads.
void ForEachRow(int height, const std::function<void(int y)>& row);

Colour Rgb(unsigned hex);
Colour Mix(Colour a, Colour b, float t);
Colour Scale(Colour c, float factor);
Colour Add(Colour a, Colour b);
Colour Hsv(float hue, float saturation, float value);  // hue in turns
// A colour ramp through evenly spaced stops; t is clamped to 0..1 (or wrapped when `cyclic`).
struct Ramp {
    std::vector<Colour> stops;
    bool cyclic = false;
    Colour At(float t) const;
};
Ramp MakeRamp(std::initializer_list<unsigned> hexStops, bool cyclic);

float Clamp01(float v);
float SmoothStep(float edge0, float edge1, float v);
uint32_t Hash(uint32_t a, uint32_t b = 0, uint32_t c = 0);
float HashUnit(uint32_t a, uint32_t b = 0, uint32_t c = 0);  // 0..1
// Smooth value noise in 0..1, and its sum over octaves.
float Noise(float x, float y, uint32_t seed);
float FractalNoise(float x, float y, int octaves, uint32_t seed);
