// The program's icon: two framed photographs, a landscape in front of a sunset. It is drawn
// at each size from the same geometry, laid out on a 32-unit grid whose edges are rounded to
// whole pixels, so every size keeps crisp frames. The splash shows it large. The same geometry
// is also written as a scalable SVG drawing for desktops (IconSvg).
#include "resources/artwork/Palette.h"
#include "resources/artwork/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The two photographs on the 32-unit grid, the back one first.
struct PhotoPlace {
    float x0, y0, x1, y1;
};
constexpr PhotoPlace BackPhoto = {9, 3, 30, 21};
constexpr PhotoPlace FrontPhoto = {2, 9, 25, 28};
constexpr float MountWidth = 1.6f;    // units of white around the scene
constexpr float CornerRadius = 0.6f;  // units
constexpr unsigned MountTop = 0xFFFFFF, MountBottom = 0xE6EAF0, MountOutline = 0x44526B;
constexpr float OutlineOpacity = 0.85f;
constexpr unsigned ShadowColour = 0x101830;
constexpr float ShadowOpacity = 0.35f;

// The scenes, as fractions of the scene's width (t) and height.
float FarHillsY(float t)
{
    return 0.62f - 0.16f * std::sin(t * 5.2f + 0.4f);
}
float NearHillY(float t)
{
    return 0.80f - 0.22f * std::cos(t * 3.6f - 1.1f);
}
float RidgeY(float t)
{
    return 0.72f - 0.12f * std::sin(t * 7.0f);
}
struct Sun {
    float x, y, radius;  // radius as a fraction of the height
    unsigned colour;
};
constexpr Sun LandscapeSun = {0.74f, 0.3f, 0.15f, 0xFFD23F};
constexpr Sun SunsetSun = {0.6f, 0.62f, 0.2f, 0xFFF0B0};
constexpr unsigned SkyTop = 0x4F9BEA, SkyBottom = 0xCBE8FF;            // down to 0.7 of the height
constexpr unsigned FarHillsTop = 0x78C16A, FarHillsBottom = 0x4E9A4B;  // from 0.45
constexpr unsigned NearHillTop = 0x3F8F3F, NearHillBottom = 0x276B2F;  // from 0.55
constexpr unsigned DuskTop = 0xF0705A, DuskBottom = 0xFFD37A;          // down to 0.75
constexpr unsigned RidgeColour = 0x5A3458;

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
    float mount = g.L(MountWidth);
    float radius = std::max(0.0f, std::round(CornerRadius * g.unit));
    Shape card = RoundBox(ax, ay, bx, by, radius);
    Fill(canvas, card, VerticalGradient(ay, Hex(MountTop), by, Hex(MountBottom)));
    Fill(canvas, InnerBand(card, 1), Solid(Hex(MountOutline)), OutlineOpacity);
    scene(Box(ax + mount, ay + mount, bx - mount, by - mount), ax + mount, ay + mount, bx - mount,
          by - mount);
}

void DrawLandscapeIn(Canvas& canvas, const Shape& area, float x0, float y0, float x1, float y1)
{
    float w = x1 - x0, h = y1 - y0;
    Fill(canvas, area, VerticalGradient(y0, Hex(SkyTop), y0 + h * 0.7f, Hex(SkyBottom)));
    Fill(canvas,
         Intersect(area, Circle(x0 + w * LandscapeSun.x, y0 + h * LandscapeSun.y,
                                std::max(1.2f, h * LandscapeSun.radius))),
         Solid(Hex(LandscapeSun.colour)));
    auto farHills = [=](float x) { return y0 + h * FarHillsY((x - x0) / w); };
    auto nearHill = [=](float x) { return y0 + h * NearHillY((x - x0) / w); };
    Fill(canvas, Intersect(area, BelowCurve(farHills)),
         VerticalGradient(y0 + h * 0.45f, Hex(FarHillsTop), y1, Hex(FarHillsBottom)));
    Fill(canvas, Intersect(area, BelowCurve(nearHill)),
         VerticalGradient(y0 + h * 0.55f, Hex(NearHillTop), y1, Hex(NearHillBottom)));
}

void DrawSunset(Canvas& canvas, const Shape& area, float x0, float y0, float x1, float y1)
{
    float w = x1 - x0, h = y1 - y0;
    Fill(canvas, area, VerticalGradient(y0, Hex(DuskTop), y0 + h * 0.75f, Hex(DuskBottom)));
    Fill(canvas,
         Intersect(area, Circle(x0 + w * SunsetSun.x, y0 + h * SunsetSun.y,
                                std::max(1.2f, h * SunsetSun.radius))),
         Solid(Hex(SunsetSun.colour)));
    auto ridge = [=](float x) { return y0 + h * RidgeY((x - x0) / w); };
    Fill(canvas, Intersect(area, BelowCurve(ridge)), Solid(Hex(RidgeColour)));
}

// [SECTION] The scalable drawing: the same photographs in the 32-unit grid as SVG elements.

constexpr int CurvePoints = 48;  // straight pieces along each hill

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string Colour(unsigned rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb);
    return text;
}

// A vertical gradient in the drawing's own units, as VerticalGradient paints it.
std::string Gradient(const std::string& id, float y0, unsigned top, float y1, unsigned bottom)
{
    return "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" +
           Number(y0) + "\" x2=\"0\" y2=\"" + Number(y1) + "\"><stop offset=\"0\" stop-color=\"" +
           Colour(top) + "\"/><stop offset=\"1\" stop-color=\"" + Colour(bottom) +
           "\"/></linearGradient>";
}

// Everything below y = y0 + h * curve(t) across the box, closed along its bottom.
std::string BelowCurvePath(float x0, float y0, float x1, float y1, float (*curve)(float))
{
    float w = x1 - x0, h = y1 - y0;
    std::string d = "M" + Number(x0) + " " + Number(y1);
    for (int i = 0; i <= CurvePoints; i++) {
        float t = float(i) / CurvePoints;
        d += " L" + Number(x0 + w * t) + " " + Number(y0 + h * curve(t));
    }
    return d + " L" + Number(x1) + " " + Number(y1) + " Z";
}

std::string SunCircle(const Sun& sun, float x0, float y0, float w, float h)
{
    return "<circle cx=\"" + Number(x0 + w * sun.x) + "\" cy=\"" + Number(y0 + h * sun.y) +
           "\" r=\"" + Number(h * sun.radius) + "\" fill=\"" + Colour(sun.colour) + "\"/>";
}

std::string PathOf(const std::string& d, const std::string& fill)
{
    return "<path d=\"" + d + "\" fill=\"" + fill + "\"/>";
}

// One photograph: its mount with the outline, and the scene clipped to the space inside.
std::string PhotoSvg(const std::string& id, const PhotoPlace& place, bool landscape,
                     std::string* defs)
{
    float x0 = place.x0 + MountWidth, y0 = place.y0 + MountWidth;
    float x1 = place.x1 - MountWidth, y1 = place.y1 - MountWidth;
    float w = x1 - x0, h = y1 - y0;
    *defs += Gradient(id + "-mount", place.y0, MountTop, place.y1, MountBottom);
    *defs += "<clipPath id=\"" + id + "-scene\"><rect x=\"" + Number(x0) + "\" y=\"" + Number(y0) +
             "\" width=\"" + Number(w) + "\" height=\"" + Number(h) + "\"/></clipPath>";
    std::string out = "<rect x=\"" + Number(place.x0) + "\" y=\"" + Number(place.y0) +
                      "\" width=\"" + Number(place.x1 - place.x0) + "\" height=\"" +
                      Number(place.y1 - place.y0) + "\" rx=\"" + Number(CornerRadius) +
                      "\" fill=\"url(#" + id + "-mount)\"/>";
    constexpr float Outline = 0.125f;  // one pixel at 256 x 256, inside the edge
    out += "<rect x=\"" + Number(place.x0 + Outline / 2) + "\" y=\"" +
           Number(place.y0 + Outline / 2) + "\" width=\"" + Number(place.x1 - place.x0 - Outline) +
           "\" height=\"" + Number(place.y1 - place.y0 - Outline) + "\" rx=\"" +
           Number(CornerRadius) + "\" fill=\"none\" stroke=\"" + Colour(MountOutline) +
           "\" stroke-opacity=\"" + Number(OutlineOpacity) + "\" stroke-width=\"" +
           Number(Outline) + "\"/>";
    out += "<g clip-path=\"url(#" + id + "-scene)\">";
    std::string sky = "<rect x=\"" + Number(x0) + "\" y=\"" + Number(y0) + "\" width=\"" +
                      Number(w) + "\" height=\"" + Number(h) + "\" fill=\"url(#" + id + "-sky)\"/>";
    if (landscape) {
        *defs += Gradient(id + "-sky", y0, SkyTop, y0 + h * 0.7f, SkyBottom);
        *defs += Gradient(id + "-far", y0 + h * 0.45f, FarHillsTop, y1, FarHillsBottom);
        *defs += Gradient(id + "-near", y0 + h * 0.55f, NearHillTop, y1, NearHillBottom);
        out += sky + SunCircle(LandscapeSun, x0, y0, w, h);
        out += PathOf(BelowCurvePath(x0, y0, x1, y1, FarHillsY), "url(#" + id + "-far)");
        out += PathOf(BelowCurvePath(x0, y0, x1, y1, NearHillY), "url(#" + id + "-near)");
    } else {
        *defs += Gradient(id + "-sky", y0, DuskTop, y0 + h * 0.75f, DuskBottom);
        out += sky + SunCircle(SunsetSun, x0, y0, w, h);
        out += PathOf(BelowCurvePath(x0, y0, x1, y1, RidgeY), Colour(RidgeColour));
    }
    return out + "</g>";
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
        for (const PhotoPlace& place : {BackPhoto, FrontPhoto})
            Fill(shadow,
                 RoundBox(g.X(place.x0), g.Y(place.y0) + lift, g.X(place.x1), g.Y(place.y1) + lift,
                          1),
                 Solid(Hex(ShadowColour)));
        Compose(canvas, Blurred(shadow, std::max(1, int(size / 24))), 0, 0, ShadowOpacity);
    }
    DrawPhoto(canvas, g, BackPhoto.x0, BackPhoto.y0, BackPhoto.x1, BackPhoto.y1,
              [&](const Shape& area, float x0, float y0, float x1, float y1) {
                  DrawSunset(canvas, area, x0, y0, x1, y1);
              });
    DrawPhoto(canvas, g, FrontPhoto.x0, FrontPhoto.y0, FrontPhoto.x1, FrontPhoto.y1,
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

std::string IconSvg()
{
    constexpr float Lift = 32.0f / 48;  // the shadow's drop, as at the large sizes
    constexpr float Blur = 32.0f / 24;  // the shadow's blur radius, as at the large sizes
    std::string defs = "<filter id=\"blur\" x=\"-20%\" y=\"-20%\" width=\"140%\" height=\"140%\">"
                       "<feGaussianBlur stdDeviation=\"" +
                       Number(Blur) + "\"/></filter>";
    std::string shadow = "<g filter=\"url(#blur)\" fill=\"" + Colour(ShadowColour) +
                         "\" opacity=\"" + Number(ShadowOpacity) + "\">";
    for (const PhotoPlace& place : {BackPhoto, FrontPhoto})
        shadow += "<rect x=\"" + Number(place.x0) + "\" y=\"" + Number(place.y0 + Lift) +
                  "\" width=\"" + Number(place.x1 - place.x0) + "\" height=\"" +
                  Number(place.y1 - place.y0) + "\" rx=\"" + Number(CornerRadius) + "\"/>";
    shadow += "</g>";
    std::string photos = PhotoSvg("back", BackPhoto, false, &defs);
    photos += PhotoSvg("front", FrontPhoto, true, &defs);
    // One unit down, as DrawIcon places the stack.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
           "viewBox=\"0 0 32 32\">\n<defs>" +
           defs + "</defs>\n<g transform=\"translate(0 1)\">" + shadow + "\n" + photos +
           "</g>\n</svg>\n";
}
