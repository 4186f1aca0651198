// The scenes of the sample pictures: fractals, landscapes and patterns.
#pragma once

#include "tools/Picture.h"

// [SECTION] Fractals (smooth iteration counts through a colour ramp)

struct FractalView {
    double centreX, centreY;  // the point at the middle of the picture
    double spanX;             // width of the picture in the complex plane
    int maxIterations;
    float rampDensity;  // ramp turns per unit of the smoothed count's logarithm
    float rampOffset;
};

Picture Mandelbrot(int width, int height, const FractalView& view, const Ramp& ramp, int samples);
Picture Julia(int width, int height, double cRe, double cIm, const FractalView& view,
              const Ramp& ramp, int samples);
Picture BurningShip(int width, int height, const FractalView& view, const Ramp& ramp, int samples);
// Newton's method for z^3 = 1: the basin of each root in its own hue, shaded by speed.
Picture Newton(int width, int height, int samples);
// The tricorn, as palette indices for a GIF.
IndexedPicture TricornIndexed(int width, int height);

// [SECTION] Landscapes

struct LandscapeStyle {
    unsigned skyTop, skyHorizon;
    unsigned sun;      // colour of the sun disc
    float sunX, sunY;  // as fractions of width and height
    float sunRadius;   // as a fraction of height
    float horizon;     // fraction of height where the lake (or the land) begins
    unsigned farLand, nearLand, haze;
    int layers;  // ranges of hills from far to near
    bool lake;
    bool stars;
    uint32_t seed;
};

Picture Landscape(int width, int height, const LandscapeStyle& style, int samples);

// [SECTION] Patterns

Picture Truchet(int width, int height, int tile, uint32_t seed);
Picture HexTiles(int width, int height, float size, uint32_t seed);
Picture ColourChart(int width, int height);
Picture Interference(int width, int height);
Picture StainedGlass(int width, int height, int cells, uint32_t seed);
Picture RainbowSpiral(int width, int height);
Picture Kaleidoscope(int width, int height, uint32_t seed);
Picture Weave(int width, int height, int strand);
Picture CheckerWaves(int width, int height);
// Glass marbles on a transparent background.
AlphaPicture Marbles(int width, int height, uint32_t seed);
// A plasma as palette indices; `phase` moves it on, for animation frames.
IndexedPicture Plasma(int width, int height, float phase);
// One frame of a spinner: `frame` of `frames` turns of twelve dots.
IndexedPicture Spinner(int size, int frame, int frames);
