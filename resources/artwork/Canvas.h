// A small floating-point painting surface for drawing the artwork: shapes are signed distance
// functions, filled with a paint (a colour per point) and anti-aliased by supersampling the
// pixels on their edge. Pixel (x, y) covers the square [x, x + 1) x [y, y + 1), so a shape whose
// edges lie on whole numbers has crisp one-pixel edges.
#pragma once

#include <functional>
#include <vector>

struct Rgba {
    float r, g, b, a;  // straight (not premultiplied), 0..1
};

// 0xRRGGBB, opaque or with the given alpha.
Rgba Hex(unsigned rgb, float alpha = 1.0f);
Rgba Mix(Rgba from, Rgba to, float t);
Rgba WithAlpha(Rgba colour, float alpha);

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;  // premultiplied RGBA, top row first
};

Canvas MakeCanvas(int width, int height, Rgba background);
Rgba PixelAt(const Canvas& canvas, int x, int y);

// Distance to a shape's edge: negative inside, positive outside.
typedef std::function<float(float x, float y)> Shape;
// The colour at a point.
typedef std::function<Rgba(float x, float y)> Paint;

Paint Solid(Rgba colour);
// Vertical gradient from colour `top` at y = y0 to `bottom` at y = y1, clamped outside.
Paint VerticalGradient(float y0, Rgba top, float y1, Rgba bottom);

// Lays `colour` over one pixel, with `coverage` 0..1; pixels outside the canvas are ignored.
void BlendPixel(Canvas& canvas, int x, int y, Rgba colour, float coverage);
// Lays `paint` over the canvas where `shape` is inside, with `opacity`.
void Fill(Canvas& canvas, const Shape& shape, const Paint& paint, float opacity = 1.0f);
// Lays another canvas over this one with its top-left corner at (x, y).
void Compose(Canvas& canvas, const Canvas& layer, int x, int y, float opacity = 1.0f);
// A blurred copy (box blur applied three times, close to a Gaussian of the radius).
Canvas Blurred(const Canvas& canvas, int radius);

// Shapes.
Shape Box(float x0, float y0, float x1, float y1);
Shape RoundBox(float x0, float y0, float x1, float y1, float radius);
Shape Circle(float cx, float cy, float radius);
Shape Capsule(float ax, float ay, float bx, float by, float thickness);
Shape Polygon(std::vector<float> points);  // x0, y0, x1, y1, ...
// Everything below the curve y = f(x), down to the bottom of any canvas.
Shape BelowCurve(std::function<float(float x)> curveY);
Shape Union(Shape a, Shape b);
Shape Intersect(Shape a, Shape b);
Shape Subtract(Shape a, Shape b);
// The band of the given width just inside a shape's edge (an inner outline).
Shape InnerBand(Shape shape, float width);
Shape Translated(Shape shape, float dx, float dy);
