// The controls: button faces, the title bar and the scroll knob. All edges lie on whole
// pixels; only the diagonal and curved parts of glyphs are anti-aliased.
#include "resources/artwork/Palette.h"
#include "resources/artwork/Pictures.h"

namespace {

const int FaceSize = 20;

enum FaceGlyph { UpArrow, DownArrow, Cross, Plus, Minus, Blank, TwoWindows, FourCorners };

// A face's background: a light (or, highlighted, blue) vertical gradient with a one-pixel
// border and a highlight along the top inside the border.
void DrawFaceBackground(Canvas& canvas, float top, bool highlighted)
{
    Rgba upper = highlighted ? Palette::AccentTop : Palette::FaceTop;
    Rgba lower = highlighted ? Palette::AccentBottom : Palette::FaceBottom;
    Rgba border = highlighted ? Palette::AccentBorder : Palette::FaceBorder;
    Fill(canvas, Box(0, top, FaceSize, top + FaceSize),
         VerticalGradient(top + 1, upper, top + FaceSize - 1, lower));
    Fill(canvas, Box(1, top + 1, FaceSize - 1, top + 2), Solid(Hex(0xFFFFFF)),
         highlighted ? 0.35f : 0.9f);
    Fill(canvas, InnerBand(Box(0, top, FaceSize, top + FaceSize), 1), Solid(border));
}

// A small window: outline, a two-pixel title strip, and an interior of `inside`.
void DrawSmallWindow(Canvas& canvas, float x0, float y0, float x1, float y1, Rgba ink, Rgba inside)
{
    Fill(canvas, Box(x0, y0, x1, y1), Solid(inside));
    Fill(canvas, Box(x0, y0, x1, y0 + 3), Solid(ink));
    Fill(canvas, InnerBand(Box(x0, y0, x1, y1), 1), Solid(ink));
}

void DrawGlyph(Canvas& canvas, float top, FaceGlyph glyph, bool highlighted)
{
    Rgba ink = highlighted ? Hex(0xFFFFFF) : Palette::Ink;
    Rgba inside = highlighted ? Hex(0x4A88E6) : Hex(0xFFFFFF);
    float t = top;
    switch (glyph) {
    case UpArrow:
        Fill(canvas, Polygon({10, t + 6.5f, 16, t + 12.5f, 4, t + 12.5f}), Solid(ink));
        break;
    case DownArrow:
        Fill(canvas, Polygon({4, t + 7.5f, 16, t + 7.5f, 10, t + 13.5f}), Solid(ink));
        break;
    case Cross:
        Fill(canvas,
             Union(Capsule(6, t + 6, 14, t + 14, 2.3f), Capsule(14, t + 6, 6, t + 14, 2.3f)),
             Solid(ink));
        break;
    case Plus:
        Fill(canvas, Union(Box(5, t + 9, 15, t + 11), Box(9, t + 5, 11, t + 15)), Solid(ink));
        break;
    case Minus:
        Fill(canvas, Box(5, t + 9, 15, t + 11), Solid(ink));
        break;
    case Blank:
        break;
    case TwoWindows:
        DrawSmallWindow(canvas, 3, t + 4, 13, t + 12, ink, inside);
        DrawSmallWindow(canvas, 7, t + 8, 17, t + 16, ink, inside);
        break;
    case FourCorners: {
        const float a = 4, b = 16, arm = 5, w = 2;
        Shape corners =
            Union(Union(Box(a, t + a, a + arm, t + a + w), Box(a, t + a, a + w, t + a + arm)),
                  Union(Box(b - arm, t + a, b, t + a + w), Box(b - w, t + a, b, t + a + arm)));
        corners = Union(
            corners,
            Union(Union(Box(a, t + b - w, a + arm, t + b), Box(a, t + b - arm, a + w, t + b)),
                  Union(Box(b - arm, t + b - w, b, t + b), Box(b - w, t + b - arm, b, t + b))));
        Fill(canvas, corners, Solid(ink));
        break;
    }
    }
}

}  // namespace

Canvas DrawButtonStrip()
{
    struct Face {
        FaceGlyph glyph;
        bool highlighted;
    };
    // The order is fixed: the program addresses a face by its top row, 20 x its place here.
    const Face faces[10] = {{UpArrow, false},    {DownArrow, false}, {Cross, false},
                            {Plus, false},       {Minus, false},     {Blank, false},
                            {TwoWindows, false}, {TwoWindows, true}, {FourCorners, false},
                            {FourCorners, true}};
    Canvas canvas = MakeCanvas(FaceSize, FaceSize * 10, Palette::Page);
    for (int k = 0; k < 10; ++k) {
        float top = float(FaceSize * k);
        DrawFaceBackground(canvas, top, faces[k].highlighted);
        DrawGlyph(canvas, top, faces[k].glyph, faces[k].highlighted);
    }
    return canvas;
}

Canvas DrawTitleBarPicture()
{
    // The middle 16 columns are stretched across the bar, so every row is one colour there;
    // the two columns at each end are a slightly darker cap.
    Canvas canvas = MakeCanvas(20, 20, Palette::Page);
    Fill(canvas, Box(0, 0, 20, 19), VerticalGradient(1, Palette::BarTop, 18, Palette::BarBottom));
    Fill(canvas, Box(0, 0, 20, 1), Solid(Hex(0xFFFFFF)));
    Fill(canvas, Box(0, 19, 20, 20), Solid(Palette::BarRule));
    Fill(canvas, Box(0, 0, 1, 19), Solid(Palette::BarRule), 0.25f);
    Fill(canvas, Box(19, 0, 20, 19), Solid(Palette::BarRule), 0.25f);
    return canvas;
}

Canvas DrawScrollKnobPicture()
{
    // A blue rounded thumb with three grip ridges, on the white of the page's button column.
    Canvas canvas = MakeCanvas(20, 20, Palette::Page);
    Shape body = RoundBox(3, 1, 17, 19, 3);
    Fill(canvas, body, VerticalGradient(2, Palette::AccentTop, 18, Palette::AccentBottom));
    Fill(canvas, Intersect(InnerBand(RoundBox(4, 2, 16, 18, 2), 1), Box(0, 0, 20, 10)),
         Solid(Hex(0xFFFFFF)), 0.35f);
    Fill(canvas, InnerBand(body, 1), Solid(Palette::AccentBorder));
    for (int ridge = 0; ridge < 3; ++ridge) {
        float y = 6.0f + 3 * ridge;
        Fill(canvas, Box(7, y, 13, y + 1), Solid(Hex(0xFFFFFF)), 0.75f);
        Fill(canvas, Box(7, y + 1, 13, y + 2), Solid(Palette::AccentBorder), 0.8f);
    }
    return canvas;
}
