// Page mock-ups: a browser page on a made-up folder and a viewer page with its tool buttons.
#include "resources/artwork/Preview.h"

#include "resources/artwork/Palette.h"
#include "resources/artwork/Pictures.h"
#include "resources/artwork/Text.h"

namespace {

// Builds sample pages by copying pieces of the ready-made pictures onto a fresh canvas, back to
// front. Copy is Blit at equal size, and both replace target pixels, so whatever is drawn later
// wins; captions must therefore follow the title bar and tiles they sit on. Each preview returns
// its own canvas and leaves the pictures it was given unchanged.
const int Width = 240, Height = 320;

// Copies the part (sx, sy, w, h) of `source` to (dx, dy), stretched to dw x dh by nearest pixels.
void Blit(Canvas& target, const Canvas& source, int sx, int sy, int w, int h, int dx, int dy,
          int dw, int dh)
{
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            int tx = dx + x, ty = dy + y;
            // Only the target is clipped; the source part must lie inside its picture. The browser
            // page relies on this: its fourth row starts at y = 310, so just 10 of the 64 tile
            // rows land on the page.
            if (tx < 0 || ty < 0 || tx >= target.width || ty >= target.height)
                continue;
            // Integer division picks the source pixel. When the 16 middle columns of the title bar
            // are stretched to 216, x = 215 gives 215 * 16 / 216 = 15, the last column of the
            // part, so the index never passes its end.
            const float* s =
                &source.pixels[(size_t(sy + y * h / dh) * source.width + sx + x * w / dw) * 4];
            float* t = &target.pixels[(size_t(ty) * target.width + tx) * 4];
            for (int c = 0; c < 4; ++c)
                t[c] = s[c];
        }
}

void Copy(Canvas& target, const Canvas& source, int sx, int sy, int w, int h, int dx, int dy)
{
    Blit(target, source, sx, sy, w, h, dx, dy, w, h);
}

// Seed 0 gives the landscape, any other seed a sunset-like gradient with a disc. The browser page
// passes kind - 3, so kinds 3 and 4 get different pictures.
Canvas FakeThumbnail(int w, int h, int seed)
{
    Canvas thumb = MakeCanvas(w, h, Hex(0));
    if (seed == 0) {
        DrawLandscape(thumb, 0, 0, float(w), float(h));
    } else {
        Fill(thumb, Box(0, 0, float(w), float(h)),
             VerticalGradient(0, Hex(0x301060), float(h), Hex(0xF08040)));
        Fill(thumb, Circle(w * 0.5f, h * 0.55f, h * 0.3f), Solid(Hex(0xFFE090)));
    }
    return thumb;
}

}  // namespace

Canvas PreviewBrowserPage(const DevicePictures& p)
{
    Canvas page = MakeCanvas(Width, Height, Palette::Page);
    TextFace* font = OpenTextFace("Liberation Sans", 11);
    struct Tile {
        const char* label;
        int kind;  // 0 parent, 1 folder, 2 picture without thumbnail, 3 and 4 thumbnails
    };
    const Tile tiles[] = {{"..", 0},         {"Fractals", 1},   {"Landscapes", 1},
                          {"sunset.jpg", 3}, {"dusk.png", 4},   {"panorama.jpg", 2},
                          {"hills.bmp", 3},  {"plasma.gif", 4}, {"chart.png", 2},
                          {"spiral.jpg", 3}, {"tiles.jpg", 4},  {"waves.jpg", 3}};
    // The bound must match the number of entries in `tiles`.
    for (int i = 0; i < 12; ++i) {
        // Three columns 70 apart and rows 95 apart: entry 4 is column 1, row 1, at (75, 120).
        int left = 5 + 70 * (i % 3), top = 25 + 95 * (i / 3);
        const Tile& tile = tiles[i];
        if (tile.kind >= 3) {
            Copy(page, p.tileFrame, 0, 0, 64, 64, left, top);
            int w = tile.kind == 3 ? 54 : 40, h = tile.kind == 3 ? 40 : 54;
            Canvas thumb = FakeThumbnail(w, h, tile.kind - 3);
            // Centres the thumbnail in the 64-pixel frame: 54 x 40 is inset by (5, 12) and 40 x 54
            // by (12, 5), so a rim of at least 5 pixels stays visible.
            Copy(page, thumb, 0, 0, w, h, left + (64 - w) / 2, top + (64 - h) / 2);
        } else {
            const Canvas& picture = tile.kind == 0   ? p.parentFolder
                                    : tile.kind == 1 ? p.folder
                                                     : p.image;
            Copy(page, picture, 0, 0, 64, 64, left, top);
        }
        // A null font is harmless here: the text functions then draw nothing and the page comes
        // back without captions.
        DrawCentredText(page, font, tile.label, left + 34, top + 67 + 10, Solid(Palette::Caption));
    }
    Copy(page, p.titleBar, 0, 0, 2, 20, 0, 0);
    // Only the middle is stretched, which keeps the 2-pixel ends undistorted. It covers x = 2 to
    // 217, the right end 218 and 219, and the last 20 columns are left for the button.
    Blit(page, p.titleBar, 2, 0, 16, 20, 2, 0, Width - 24, 20);
    Copy(page, p.titleBar, 18, 0, 2, 20, Width - 22, 0);
    DrawText(page, font, "Varnok Viewer v3.0", 5, 14, Solid(Palette::Caption));
    Copy(page, p.buttons, 0, 40, 20, 20, Width - 20, 0);
    Copy(page, p.buttons, 0, 0, 20, 20, Width - 20, 20);
    Copy(page, p.buttons, 0, 20, 20, 20, Width - 20, Height - 20);
    Copy(page, p.knob, 0, 0, 20, 20, Width - 20, 40);
    CloseTextFace(font);
    return page;
}

Canvas PreviewViewerPage(const DevicePictures& p)
{
    Canvas page = MakeCanvas(Width, Height, Hex(0x000000));
    DrawLandscape(page, 0, 60, Width, 240);
    Copy(page, p.buttons, 0, 120, 20, 20, Width - 40, Height - 20);
    Copy(page, p.buttons, 0, 40, 20, 20, Width - 20, Height - 20);
    // The fit-mode faces, plain and highlighted, and the highlighted slideshow face, for
    // comparison along the bottom-left.
    Copy(page, p.buttons, 0, 160, 20, 20, 0, Height - 20);
    Copy(page, p.buttons, 0, 180, 20, 20, 24, Height - 20);
    Copy(page, p.buttons, 0, 140, 20, 20, 48, Height - 20);
    return page;
}

Canvas PreviewButtonFaces(const DevicePictures& p)
{
    // Ten cells of 24, a 20-pixel face and a 4-pixel gap, plus a left margin of 4.
    Canvas sheet = MakeCanvas(10 * 24 + 4, 48, Palette::Page);
    Fill(sheet, Box(0, 24, float(sheet.width), 48), Solid(Hex(0x000000)));
    for (int k = 0; k < 10; ++k) {
        // Faces are stacked 20 rows apart in the strip: k = 9 reads from row 180, so the strip
        // must be at least 200 rows high.
        Copy(sheet, p.buttons, 0, 20 * k, 20, 20, 4 + 24 * k, 2);
        Copy(sheet, p.buttons, 0, 20 * k, 20, 20, 4 + 24 * k, 26);
    }
    return sheet;
}

Canvas PreviewIcons()
{
    const int sizes[] = {16, 22, 24, 32, 48, 64};
    // The width repeats the values in `sizes` plus a gap of 4 after each one and the left margin,
    // 234 in all; a change to the list must be made here too.
    Canvas sheet = MakeCanvas(4 + 6 * 4 + 16 + 22 + 24 + 32 + 48 + 64, 2 * 68 + 4, Hex(0xE8E8E8));
    Fill(sheet, Box(0, 70, float(sheet.width), float(sheet.height)), Solid(Hex(0x303030)));
    int x = 4;
    for (int size : sizes) {
        Canvas icon = DrawIcon(size);
        // Aligns the icons by their bottom edge: size 16 starts at y = 50 and size 64 at y = 2,
        // and both end at 66.
        Compose(sheet, icon, x, 2 + (64 - size));
        Compose(sheet, icon, x, 72 + (64 - size));
        x += size + 4;
    }
    return sheet;
}
