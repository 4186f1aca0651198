// The painting surface: premultiplied floating-point RGBA, shapes by signed distance.
#include "resources/artwork/Canvas.h"

#include <algorithm>
#include <cmath>

// Builds pictures in memory out of closures. Shapes and paints are functions of a point; Fill
// evaluates them for each pixel and passes the colour and coverage to BlendPixel, which lays it
// over what is already there, so the order of calls is the stacking order. Colours enter and leave
// with straight alpha but are stored multiplied by it, which lets blending, Compose and the blur
// work on plain sums. Closures copy what they capture, so shapes built from temporaries can be
// combined and kept.
Rgba Hex(unsigned rgb, float alpha)
{
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, alpha};
}

Rgba Mix(Rgba from, Rgba to, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
            from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t};
}

Rgba WithAlpha(Rgba colour, float alpha)
{
    colour.a = alpha;
    return colour;
}

Canvas MakeCanvas(int width, int height, Rgba background)
{
    Canvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < canvas.pixels.size(); i += 4) {
        canvas.pixels[i] = background.r * background.a;
        canvas.pixels[i + 1] = background.g * background.a;
        canvas.pixels[i + 2] = background.b * background.a;
        canvas.pixels[i + 3] = background.a;
    }
    return canvas;
}

Rgba PixelAt(const Canvas& canvas, int x, int y)
{
    const float* p = &canvas.pixels[(size_t(y) * canvas.width + x) * 4];
    // Full transparency keeps no colour to recover, and dividing by its alpha would not give a
    // number.
    if (p[3] <= 0.0f)
        return {0, 0, 0, 0};
    return {p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]};
}

Paint Solid(Rgba colour)
{
    return [colour](float, float) { return colour; };
}

Paint VerticalGradient(float y0, Rgba top, float y1, Rgba bottom)
{
    // y0 and y1 must differ, as their difference is the divisor; Mix does the clamping outside
    // them.
    return [=](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); };
}

void BlendPixel(Canvas& canvas, int x, int y, Rgba colour, float coverage)
{
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height)
        return;
    // Half-covered opaque white over opaque black gives a = 0.5, so each colour channel becomes
    // 0.5 and alpha stays 1.
    float a = colour.a * coverage;
    if (a <= 0.0f)
        return;
    float* p = &canvas.pixels[(size_t(y) * canvas.width + x) * 4];
    p[0] = colour.r * a + p[0] * (1 - a);
    p[1] = colour.g * a + p[1] * (1 - a);
    p[2] = colour.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
}

void Fill(Canvas& canvas, const Shape& shape, const Paint& paint, float opacity)
{
    const int samples = 8;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            float cx = x + 0.5f, cy = y + 0.5f;
            float d = shape(cx, cy);
            float coverage;
            // No point of a pixel is further than about 0.71 from its centre, so beyond 0.75 the
            // whole pixel lies on one side and the 64 samples are saved. This needs shapes that
            // never overstate their distance.
            if (d <= -0.75f) {
                coverage = 1.0f;
            } else if (d >= 0.75f) {
                continue;
            } else {
                // On an edge: count the samples of an 8 x 8 grid that lie inside.
                int inside = 0;
                for (int sy = 0; sy < samples; ++sy)
                    for (int sx = 0; sx < samples; ++sx)
                        if (shape(x + (sx + 0.5f) / samples, y + (sy + 0.5f) / samples) < 0.0f)
                            ++inside;
                coverage = inside / float(samples * samples);
            }
            // The paint is read once, at the centre, even on edges; only the shape is
            // supersampled.
            BlendPixel(canvas, x, y, paint(cx, cy), coverage * opacity);
        }
    }
}

void Compose(Canvas& canvas, const Canvas& layer, int left, int top, float opacity)
{
    for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x) {
            int tx = left + x, ty = top + y;
            if (tx < 0 || ty < 0 || tx >= canvas.width || ty >= canvas.height)
                continue;
            const float* s = &layer.pixels[(size_t(y) * layer.width + x) * 4];
            float* p = &canvas.pixels[(size_t(ty) * canvas.width + tx) * 4];
            // The layer's colours already contain their alpha, so they are scaled by opacity
            // alone; using `a` for them would darken translucent parts.
            float a = s[3] * opacity;
            for (int c = 0; c < 3; ++c)
                p[c] = s[c] * opacity + p[c] * (1 - a);
            p[3] = a + p[3] * (1 - a);
        }
    }
}

static void BoxBlurPass(std::vector<float>& pixels, int width, int height, int radius,
                        bool horizontal)
{
    // Results go to a second buffer because later pixels still need their neighbours' unblurred
    // values.
    std::vector<float> out(pixels.size(), 0.0f);
    int length = horizontal ? width : height;
    int lines = horizontal ? height : width;
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i) {
            float sum[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                int j = i + k;
                // Neighbours past the end add nothing, yet the divisor stays 2 * radius + 1, so
                // they count as transparent: at radius 1 an opaque row ends at 2/3.
                if (j < 0 || j >= length)
                    continue;
                int x = horizontal ? j : line, y = horizontal ? line : j;
                const float* s = &pixels[(size_t(y) * width + x) * 4];
                for (int c = 0; c < 4; ++c)
                    sum[c] += s[c];
            }
            int x = horizontal ? i : line, y = horizontal ? line : i;
            for (int c = 0; c < 4; ++c)
                out[(size_t(y) * width + x) * 4 + c] = sum[c] / (2 * radius + 1);
        }
    }
    pixels.swap(out);
}

Canvas Blurred(const Canvas& canvas, int radius)
{
    Canvas out = canvas;
    // Radius 8 gives step 4, and three passes spread 12 pixels, so a layer needs that much margin
    // to fade out fully. Radius 0 still blurs, by step 1.
    int step = std::max(1, radius / 2);
    for (int pass = 0; pass < 3; ++pass) {
        BoxBlurPass(out.pixels, out.width, out.height, step, true);
        BoxBlurPass(out.pixels, out.width, out.height, step, false);
    }
    return out;
}

Shape Box(float x0, float y0, float x1, float y1)
{
    return [=](float x, float y) {
        float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        // Both are negative inside. For a box from 0 to 10, point (13, 14) gives 3 and 4, so
        // distance 5; point (5, 2) gives -5 and -3, so -3.
        float dx = std::fabs(x - cx) - (x1 - x0) / 2, dy = std::fabs(y - cy) - (y1 - y0) / 2;
        float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
        return outside + std::min(std::max(dx, dy), 0.0f);
    };
}

Shape RoundBox(float x0, float y0, float x1, float y1, float radius)
{
    return [=](float x, float y) {
        float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        // Measures from a core shrunk by the radius on each side, then takes the radius off again,
        // which rounds the corners. The radius must not exceed half the shorter side.
        float dx = std::fabs(x - cx) - (x1 - x0) / 2 + radius;
        float dy = std::fabs(y - cy) - (y1 - y0) / 2 + radius;
        float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
        return outside + std::min(std::max(dx, dy), 0.0f) - radius;
    };
}

Shape Circle(float cx, float cy, float radius)
{
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

Shape Capsule(float ax, float ay, float bx, float by, float thickness)
{
    return [=](float x, float y) {
        float px = x - ax, py = y - ay, vx = bx - ax, vy = by - ay;
        // The nearest place on the segment; clamping it to the ends makes them round. The two ends
        // must differ, or the divisor is zero.
        float t = std::clamp((px * vx + py * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
        return std::hypot(px - vx * t, py - vy * t) - thickness / 2;
    };
}

Shape Polygon(std::vector<float> points)
{
    return [points](float x, float y) {
        size_t n = points.size() / 2;
        float best = 1e30f;
        bool inside = false;
        // Starting j at the last point closes the outline, so the first point is not repeated;
        // neighbouring points must differ.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            float xi = points[2 * i], yi = points[2 * i + 1];
            float xj = points[2 * j], yj = points[2 * j + 1];
            float ex = xj - xi, ey = yj - yi, wx = x - xi, wy = y - yi;
            float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
            best = std::min(best, std::hypot(wx - ex * t, wy - ey * t));
            // Each edge crossed to the right of the point flips the answer, so winding direction
            // does not matter. The uneven comparison counts a shared corner once and rules out
            // level edges, which would divide by zero.
            if ((yi > y) != (yj > y) && x < xi + (y - yi) * (xj - xi) / (yj - yi))
                inside = !inside;
        }
        return inside ? -best : best;
    };
}

Shape BelowCurve(std::function<float(float)> curveY)
{
    return [curveY](float x, float y) {
        float slope = (curveY(x + 0.01f) - curveY(x - 0.01f)) / 0.02f;
        // The vertical gap overstates the distance where the curve is steep; at slope 1 a gap of 1
        // becomes about 0.71.
        return (curveY(x) - y) / std::sqrt(1 + slope * slope);
    };
}

Shape Union(Shape a, Shape b)
{
    // Where two shapes merely touch, the distance rises to 0 along the seam, so an InnerBand of
    // the union draws there too.
    return [a, b](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Shape Intersect(Shape a, Shape b)
{
    return [a, b](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

Shape Subtract(Shape a, Shape b)
{
    // Negating b swaps its inside and outside, leaving the part of a that b does not cover.
    return [a, b](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

Shape InnerBand(Shape shape, float width)
{
    return [shape, width](float x, float y) {
        float d = shape(x, y);
        // With width 1, d = -0.5 gives -0.5, inside the band, while d = -3 gives 2, outside it.
        return std::max(d, -(d + width));
    };
}

Shape Translated(Shape shape, float dx, float dy)
{
    // Moving the point back by the offset moves the shape forward by it.
    return [shape, dx, dy](float x, float y) { return shape(x - dx, y - dy); };
}
