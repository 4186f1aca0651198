// The program's icon: two framed photographs, a landscape in front of a sunset. It is drawn
// at each size from the same geometry, laid out on a 32-unit grid whose edges are rounded to
// whole pixels, so every size keeps crisp frames. The splash shows it large.
#include "resources/artwork/Palette.h"
#include "resources/artwork/Pictures.h"

#include <algorithm>
#include <cmath>

namespace {

struct Grid {
    float left, top, unit;
    float X(float v) const { return left + std::round(v * unit); }
    float Y(float v) const { return top + std::round(v * unit); }
    // A length of at least one pixel.
    float L(float v) const { return std::max(1.0f, std::round(v * unit)); }
};

// A photograph: a white mount with a thin dark outline, and `scene` inside the mount.
template <typename Scene>
void DrawPhoto(Canvas& canvas, const Grid& g, float x0, float y0, float x1, float y1, Scene scene)
{
    float ax = g.X(x0), ay = g.Y(y0), bx = g.X(x1), by = g.Y(y1);
    float mount = g.L(1.6f);
    float radius = std::max(0.0f, std::round(0.6f * g.unit));
    Shape card = RoundBox(ax, ay, bx, by, radius);
    Fill(canvas, card, VerticalGradient(ay, Hex(0xFFFFFF), by, Hex(0xE6EAF0)));
    Fill(canvas, InnerBand(card, 1), Solid(Hex(0x44526B)), 0.85f);
    scene(Box(ax + mount, ay + mount, bx - mount, by - mount), ax + mount, ay + mount, bx - mount,
          by - mount);
}

void DrawLandscapeIn(Canvas& canvas, const Shape& area, float x0, float y0, float x1, float y1)
{
    float w = x1 - x0, h = y1 - y0;
    Fill(canvas, area, VerticalGradient(y0, Hex(0x4F9BEA), y0 + h * 0.7f, Hex(0xCBE8FF)));
    Fill(canvas, Intersect(area, Circle(x0 + w * 0.74f, y0 + h * 0.3f, std::max(1.2f, h * 0.15f))),
         Solid(Hex(0xFFD23F)));
    auto farHills = [=](float x) {
        float t = (x - x0) / w;
        return y0 + h * (0.62f - 0.16f * std::sin(t * 5.2f + 0.4f));
    };
    auto nearHill = [=](float x) {
        float t = (x - x0) / w;
        return y0 + h * (0.80f - 0.22f * std::cos(t * 3.6f - 1.1f));
    };
    Fill(canvas, Intersect(area, BelowCurve(farHills)),
         VerticalGradient(y0 + h * 0.45f, Hex(0x78C16A), y1, Hex(0x4E9A4B)));
    Fill(canvas, Intersect(area, BelowCurve(nearHill)),
         VerticalGradient(y0 + h * 0.55f, Hex(0x3F8F3F), y1, Hex(0x276B2F)));
}

void DrawSunset(Canvas& canvas, const Shape& area, float x0, float y0, float x1, float y1)
{
    float w = x1 - x0, h = y1 - y0;
    Fill(canvas, area, VerticalGradient(y0, Hex(0xF0705A), y0 + h * 0.75f, Hex(0xFFD37A)));
    Fill(canvas, Intersect(area, Circle(x0 + w * 0.6f, y0 + h * 0.62f, std::max(1.2f, h * 0.2f))),
         Solid(Hex(0xFFF0B0)));
    auto ridge = [=](float x) {
        float t = (x - x0) / w;
        return y0 + h * (0.72f - 0.12f * std::sin(t * 7.0f));
    };
    Fill(canvas, Intersect(area, BelowCurve(ridge)), Solid(Hex(0x5A3458)));
}

}  // namespace

void DrawLandscape(Canvas& canvas, float x0, float y0, float x1, float y1)
{
    DrawLandscapeIn(canvas, Box(x0, y0, x1, y1), x0, y0, x1, y1);
}

void DrawPhotoStack(Canvas& canvas, float left, float top, float size)
{
    Grid g{left, top, size / 32.0f};
    if (size >= 24) {
        Canvas shadow = MakeCanvas(canvas.width, canvas.height, Hex(0, 0));
        float lift = std::max(1.0f, std::round(size / 48));
        Fill(shadow, RoundBox(g.X(9), g.Y(3) + lift, g.X(30), g.Y(21) + lift, 1),
             Solid(Hex(0x101830)));
        Fill(shadow, RoundBox(g.X(2), g.Y(9) + lift, g.X(25), g.Y(28) + lift, 1),
             Solid(Hex(0x101830)));
        Compose(canvas, Blurred(shadow, std::max(1, int(size / 24))), 0, 0, 0.35f);
    }
    DrawPhoto(canvas, g, 9, 3, 30, 21,
              [&](const Shape& area, float x0, float y0, float x1, float y1) {
                  DrawSunset(canvas, area, x0, y0, x1, y1);
              });
    DrawPhoto(canvas, g, 2, 9, 25, 28,
              [&](const Shape& area, float x0, float y0, float x1, float y1) {
                  DrawLandscapeIn(canvas, area, x0, y0, x1, y1);
              });
}

Canvas DrawIcon(int size)
{
    Canvas canvas = MakeCanvas(size, size, Hex(0, 0));
    DrawPhotoStack(canvas, 0, std::round(size / 32.0f), float(size));
    return canvas;
}
