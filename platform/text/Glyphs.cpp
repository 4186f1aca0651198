// Rendering glyphs: anti-aliased coverage on first use, kept with the font; colour glyphs
// (emoji: bitmap strikes and colour layers) as premultiplied red, green, blue and alpha, a
// strike scaled to the font's em by the box filter pictures are shrunk with.
#include "platform/text/Font.h"

#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int ColourChannels = 4;

// Box filter, as pictures have it: output pixel (x, y) is the average of the source pixels in
// columns [x*w/outW, (x+1)*w/outW) and rows [y*h/outH, (y+1)*h/outH), rounded to nearest; at
// least one source pixel each when the strike is smaller than the em. FreeType's BGRA becomes
// RGBA.
uint8_t* ScaleColourBitmap(const FT_Bitmap& image, int outWidth, int outRows)
{
    int width = int(image.width), rows = int(image.rows);
    uint8_t* out = static_cast<uint8_t*>(malloc(size_t(outWidth) * outRows * ColourChannels));
    if (!out)
        return nullptr;
    for (int y = 0; y < outRows; y++) {
        int top = int(int64_t(y) * rows / outRows);
        int bottom = std::max(top + 1, int(int64_t(y + 1) * rows / outRows));
        for (int x = 0; x < outWidth; x++) {
            int left = int(int64_t(x) * width / outWidth);
            int right = std::max(left + 1, int(int64_t(x + 1) * width / outWidth));
            uint32_t sums[ColourChannels] = {};
            for (int sy = top; sy < bottom; sy++) {
                const uint8_t* source = image.buffer + int64_t(sy) * image.pitch;
                for (int sx = left; sx < right; sx++)
                    for (int c = 0; c < ColourChannels; c++)
                        sums[c] += source[sx * ColourChannels + c];
            }
            uint32_t count = uint32_t((bottom - top) * (right - left));
            uint8_t* pixel = out + (int64_t(y) * outWidth + x) * ColourChannels;
            pixel[0] = uint8_t((sums[2] + count / 2) / count);  // red
            pixel[1] = uint8_t((sums[1] + count / 2) / count);
            pixel[2] = uint8_t((sums[0] + count / 2) / count);  // blue
            pixel[3] = uint8_t((sums[3] + count / 2) / count);
        }
    }
    return out;
}

void KeepColour(const FontFace& face, FT_GlyphSlot slot, Glyph* glyph)
{
    const FT_Bitmap& image = slot->bitmap;
    double scale = face.bitmapStrikes ? face.strikeScale : 1.0;
    glyph->advance = int(std::lround(slot->advance.x / 64.0 * scale));
    glyph->left = int(std::lround(slot->bitmap_left * scale));
    glyph->top = int(std::lround(slot->bitmap_top * scale));
    if (image.width == 0 || image.rows == 0)
        return;
    int width = std::max(1, int(std::lround(image.width * scale)));
    int rows = std::max(1, int(std::lround(image.rows * scale)));
    glyph->colour = ScaleColourBitmap(image, width, rows);
    if (glyph->colour) {
        glyph->width = width;
        glyph->rows = rows;
    }
}

void KeepCoverage(FT_GlyphSlot slot, Glyph* glyph)
{
    const FT_Bitmap& image = slot->bitmap;
    glyph->advance = int((slot->advance.x + 32) >> 6);
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    if (image.pixel_mode != FT_PIXEL_MODE_GRAY || image.width == 0 || image.rows == 0)
        return;
    size_t bytes = size_t(image.width) * image.rows;
    glyph->coverage = static_cast<uint8_t*>(malloc(bytes));
    if (!glyph->coverage)
        return;
    glyph->width = int(image.width);
    glyph->rows = int(image.rows);
    for (int row = 0; row < glyph->rows; row++)
        memcpy(glyph->coverage + size_t(row) * glyph->width,
               image.buffer + int64_t(row) * image.pitch, size_t(glyph->width));
}

}  // namespace

const Glyph* RenderedGlyph(Font* font, int slot, FT_UInt index)
{
    uint64_t key = uint64_t(uint32_t(slot)) << 32 | index;
    auto found = font->glyphs.find(key);
    if (found != font->glyphs.end())
        return &found->second;
    Glyph glyph = {};
    const FontFace& face = font->faces[size_t(slot)];
    // Only fallbacks are asked for colour, so the font's own face renders as it always has.
    bool colour = slot > 0 && FT_HAS_COLOR(face.face);
    if (FT_Load_Glyph(face.face, index, colour ? FT_LOAD_COLOR : FT_LOAD_DEFAULT) == 0) {
        if (font->embolden && slot == 0)
            FT_GlyphSlot_Embolden(face.face->glyph);
        FT_GlyphSlot loaded = face.face->glyph;
        if (loaded->format != FT_GLYPH_FORMAT_BITMAP)
            FT_Render_Glyph(loaded, FT_RENDER_MODE_NORMAL);
        if (loaded->format == FT_GLYPH_FORMAT_BITMAP) {
            if (loaded->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA)
                KeepColour(face, loaded, &glyph);
            else
                KeepCoverage(loaded, &glyph);
        }
    }
    return &font->glyphs.emplace(key, glyph).first->second;
}
