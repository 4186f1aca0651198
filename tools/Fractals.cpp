// Escape-time fractals with smooth colouring: the iteration count is made continuous with the
// logarithm of the escaped value, so the colour ramp flows without bands.
#include "tools/Scenes.h"

#include <cmath>
#include <complex>

namespace {

// Compared with the squared magnitude, so the escape radius is 256. That is far beyond the 2 that
// would prove escape, because the smoothing is accurate only for large values.
const double Bailout = 256.0 * 256.0;

// The smoothed count, or a negative value for a point that did not escape.
double SmoothCount(double zr, double zi, double cr, double ci, int maxIterations, bool burning)
{
    for (int n = 0; n < maxIterations; ++n) {
        double rr = zr * zr, ii = zi * zi;
        // 0.5 * log(rr + ii) is the logarithm of |z|, which doubles with each squaring, so its
        // log2 grows by 1 as n does. Escaping at n = 10 with |z| = 256 gives 11 - 2.47 = 8.53;
        // escaping a step later with |z| = 65536 gives 12 - 3.47, the same value, so neighbouring
        // bands meet.
        if (rr + ii > Bailout)
            return n + 1 - std::log2(0.5 * std::log(rr + ii));
        // Folding the product equals folding both parts first, since the squares do not depend on
        // the signs.
        double ri = burning ? std::fabs(2 * zr * zi) : 2 * zr * zi;
        zr = rr - ii + cr;
        zi = ri + ci;
    }
    return -1;
}

Colour Shade(double count, const FractalView& view, const Ramp& ramp)
{
    // Must come before the logarithm, which has no finite value for the -1 of a point that did not
    // escape.
    if (count < 0)
        return {0.01f, 0.01f, 0.03f};
    return ramp.At(float(std::log(count + 1) * view.rampDensity + view.rampOffset));
}

Picture Escape(int width, int height, const FractalView& view, const Ramp& ramp, int samples,
               bool julia, double cRe, double cIm, bool burning)
{
    // One scale serves both axes, so the height follows from the aspect: a span of 3.2 at 640 by
    // 480 is 0.005 a pixel and 2.4 high.
    double scale = view.spanX / width;
    return Render(width, height, samples, [=, &ramp](double x, double y) {
        double re = view.centreX + (x - width / 2.0) * scale;
        double im = view.centreY + (y - height / 2.0) * scale;
        // For a Julia set the pixel is the starting point and c is fixed; otherwise the start is 0
        // and the pixel is c.
        double count = julia ? SmoothCount(re, im, cRe, cIm, view.maxIterations, false)
                             : SmoothCount(0, 0, re, im, view.maxIterations, burning);
        return Shade(count, view, ramp);
    });
}

}  // namespace

Picture Mandelbrot(int width, int height, const FractalView& view, const Ramp& ramp, int samples)
{
    return Escape(width, height, view, ramp, samples, false, 0, 0, false);
}

Picture Julia(int width, int height, double cRe, double cIm, const FractalView& view,
              const Ramp& ramp, int samples)
{
    return Escape(width, height, view, ramp, samples, true, cRe, cIm, false);
}

Picture BurningShip(int width, int height, const FractalView& view, const Ramp& ramp, int samples)
{
    return Escape(width, height, view, ramp, samples, false, 0, 0, true);
}

Picture Newton(int width, int height, int samples)
{
    // The three cube roots of 1, in the same order as `hues`.
    const std::complex<double> roots[3] = {
        {1, 0}, {-0.5, std::sqrt(3.0) / 2}, {-0.5, -std::sqrt(3.0) / 2}};
    const Colour hues[3] = {Rgb(0xE4572E), Rgb(0x29A3A3), Rgb(0xF3C13A)};
    double scale = 3.2 / width;
    return Render(width, height, samples, [=](double x, double y) {
        std::complex<double> z((x - width / 2.0) * scale, (y - height / 2.0) * scale);
        for (int n = 0; n < 60; ++n) {
            std::complex<double> z2 = z * z;
            // The Newton step divides by 3 * z2, so close to 0 it would throw the point far away.
            // Such points get the dark colour at the end.
            if (std::abs(z2) < 1e-12)
                break;
            z -= (z2 * z - 1.0) / (3.0 * z2);
            for (int k = 0; k < 3; ++k) {
                double d = std::abs(z - roots[k]);
                if (d < 1e-3) {
                    // Brighter for points that arrive quickly, with a smooth fraction.
                    float speed = float(n + std::log(d / 1e-3) / std::log(1e-3));
                    float light = 1.0f - Clamp01(speed / 22.0f);
                    // The floor of 0.15 keeps the hue of the root visible in slow regions. A speed
                    // of 11 gives light 0.5 and a factor of 0.15 + 0.85 * 0.25 = 0.3625.
                    return Scale(hues[k], 0.15f + 0.85f * light * light);
                }
            }
        }
        return Colour{0.02f, 0.02f, 0.04f};
    });
}

IndexedPicture TricornIndexed(int width, int height)
{
    IndexedPicture picture;
    picture.width = width;
    picture.height = height;
    Ramp ramp = MakeRamp({0x081848, 0x2E7FD6, 0xE8F4FF, 0xF5A623, 0x8A1C1C}, true);
    // Only 255 colours come from the ramp, because the last index is kept for points that never
    // escape.
    for (int i = 0; i < 255; ++i)
        picture.palette.push_back(ramp.At(i / 255.0f));
    picture.palette.push_back({0, 0, 0});  // index 255: inside the set
    picture.indices.resize(size_t(width) * height);
    double scale = 5.2 / width;
    // Each call writes only its own row of `indices`, which already has its full size, so no row
    // depends on another.
    ForEachRow(height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            double cr = (x - width / 2.0) * scale - 0.2, ci = (y - height / 2.0) * scale;
            double zr = 0, zi = 0;
            int index = 255;
            for (int n = 0; n < 200; ++n) {
                double rr = zr * zr, ii = zi * zi;
                if (rr + ii > Bailout) {
                    double count = n + 1 - std::log2(0.5 * std::log(rr + ii));
                    double t = std::log(count + 1) * 0.9;
                    // Only the fraction of t counts, so the colours repeat: 0.5 gives index 127.
                    // The remainder keeps a fraction that rounds up to 255 from landing on the
                    // index of the inside.
                    index = int((t - std::floor(t)) * 255) % 255;
                    break;
                }
                double ri = -2 * zr * zi;  // the conjugate: z' = conj(z)^2 + c
                zr = rr - ii + cr;
                zi = ri + ci;
            }
            picture.indices[size_t(y) * width + x] = uint8_t(index);
        }
    });
    return picture;
}
