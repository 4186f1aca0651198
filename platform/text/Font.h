// Fonts of the text service: a FreeType face at one cell height, its metrics in whole pixels and
// its rendered glyphs, cached. Used on the user-interface thread only.
#pragma once

#include "platform/Drawing.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unordered_map>

// One rendered glyph: coverage 0..255, `rows` rows of `width` bytes; placed with its left edge
// at pen + left and its top row at baseline - top.
struct Glyph {
    int advance;
    int left;
    int top;
    int width;
    int rows;
    uint8_t* coverage;   // null when the glyph has no pixels
};

struct Font {
    FT_Face face;
    bool embolden;        // no bold face was found: thicken the regular one
    int lineHeight;       // cell height: ascent + descent
    int ascent;           // from the cell's top to the baseline
    int selectedCount;    // contexts that hold it
    std::unordered_map<uint32_t, Glyph> glyphs;
};

// The cached glyph of a code point (the face's missing-glyph shape when it has none).
const Glyph* GlyphOf(Font* font, uint32_t codePoint);

// The font a context draws with: its selected one, or the device's default font.
Font* FontOfContext(const DrawingContext* context);
