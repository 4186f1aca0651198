// The 64 x 64 tiles of the browser grid: folders, the parent folder, the picture frame and
// the placeholder of a picture without a thumbnail.
#include "resources/artwork/Palette.h"
#include "resources/artwork/Pictures.h"

namespace {

const int TileSize = 64;

Shape Grown(Shape shape, float by)
{
    return [shape, by](float x, float y) { return shape(x, y) - by; };
}

// A soft shadow of `shape`, a little below it.
void DrawShadow(Canvas& canvas, const Shape& shape, float opacity)
{
    Canvas layer = MakeCanvas(canvas.width, canvas.height, Hex(0, 0));
    Fill(layer, Translated(shape, 0.5f, 1.5f), Solid(Hex(0x3A3020)));
    Compose(canvas, Blurred(layer, 2), 0, 0, opacity);
}

void DrawFolder(Canvas& canvas)
{
    Shape back =
        Union(RoundBox(5, 9, 59, 52, 3),
              Union(RoundBox(5, 6, 26, 16, 3), Polygon({20, 6, 24, 6, 30, 12, 30, 16, 20, 16})));
    Shape front = RoundBox(5, 21, 59, 55, 3);
    DrawShadow(canvas, Union(back, front), 0.35f);

    Fill(canvas, back, VerticalGradient(6, Palette::FolderBackTop, 52, Palette::FolderBackBottom));
    Fill(canvas, InnerBand(back, 1), Solid(Palette::FolderEdge));

    // Two sheets of paper standing in the folder.
    Fill(canvas, Box(10, 14, 52, 30), Solid(Hex(0xE9EDF2)));
    Fill(canvas, InnerBand(Box(10, 14, 52, 30), 1), Solid(Hex(0xAEB5BF)));
    Fill(canvas, Box(13, 17, 55, 30), Solid(Hex(0xFFFFFF)));
    Fill(canvas, InnerBand(Box(13, 17, 55, 30), 1), Solid(Hex(0xB9C0CA)));

    Fill(canvas, front,
         VerticalGradient(21, Palette::FolderFrontTop, 55, Palette::FolderFrontBottom));
    Fill(canvas, Box(6, 22, 58, 23), Solid(Hex(0xFFF6CF)), 0.9f);
    Fill(canvas, InnerBand(front, 1), Solid(Palette::FolderEdge));
}

void DrawFrame(Canvas& canvas)
{
    Shape outer = RoundBox(0, 0, TileSize, TileSize, 3);
    Fill(canvas, outer, VerticalGradient(1, Palette::FrameTop, TileSize - 1, Palette::FrameBottom));
    Fill(canvas, InnerBand(outer, 1), Solid(Palette::FrameBorder));
    Fill(canvas, InnerBand(Box(4, 4, 60, 60), 1), Solid(Palette::FrameInner));
}

}  // namespace

Canvas DrawFolderPicture()
{
    Canvas canvas = MakeCanvas(TileSize, TileSize, Palette::Page);
    DrawFolder(canvas);
    return canvas;
}

Canvas DrawParentFolderPicture()
{
    Canvas canvas = MakeCanvas(TileSize, TileSize, Palette::Page);
    DrawFolder(canvas);
    // An arrow up, on the front of the folder: the way out to the enclosing folder.
    Shape arrow = Union(Polygon({32, 25, 43, 37, 21, 37}), Box(28, 36, 36, 50));
    Fill(canvas, Grown(arrow, 1.2f), Solid(Hex(0xFFFFFF)), 0.85f);
    Fill(canvas, arrow, VerticalGradient(25, Palette::AccentTop, 50, Palette::AccentBottom));
    Fill(canvas, InnerBand(arrow, 1), Solid(Palette::AccentBorder));
    return canvas;
}

Canvas DrawTileFramePicture()
{
    // The thumbnail is drawn over the middle; the program covers the 54 x 54 box at (5, 5)
    // with black first, so the box is black here too.
    Canvas canvas = MakeCanvas(TileSize, TileSize, Palette::Page);
    DrawFrame(canvas);
    Fill(canvas, Box(5, 5, 59, 59), Solid(Hex(0x000000)));
    return canvas;
}

Canvas DrawImagePicture()
{
    // The frame of a thumbnail holding a grey picture sign: a picture waiting for (or too
    // large for) its thumbnail.
    Canvas canvas = MakeCanvas(TileSize, TileSize, Palette::Page);
    DrawFrame(canvas);
    Fill(canvas, Box(5, 5, 59, 59), VerticalGradient(5, Hex(0xEEF1F4), 59, Hex(0xD5DAE1)));
    Rgba sign = Hex(0xA7AFBB);
    Fill(canvas, Circle(40.5f, 22.5f, 5), Solid(sign));
    Fill(canvas, Polygon({11, 47, 25, 29, 33, 38, 40, 31, 53, 47}), Solid(sign));
    Fill(canvas, Box(11, 47, 53, 49), Solid(sign));
    return canvas;
}
