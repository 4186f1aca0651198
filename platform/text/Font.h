// Fonts of the text service: a FreeType face at one cell height, its metrics in whole pixels and
// its rendered glyphs, cached. Used on the user-interface thread only.
#pragma once

#include "platform/drawing/Drawing.h"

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
    uint8_t* coverage;  // null when the glyph has no pixels
};

constexpr int MaxFallbackFaces = 4;

struct Font {
    FT_Face face;
    bool embolden;  // no bold face was found: thicken the regular one
    bool bold;
    bool italic;
    FT_F26Dot6 emSize;  // 1/64 pixel
    // Faces found for characters the face lacks (such as U+FFFD), at the same size.
    FT_Face fallbacks[MaxFallbackFaces];
    int fallbackCount;
    int lineHeight;     // cell height: ascent + descent
    int ascent;         // from the cell's top to the baseline
    int selectedCount;  // contexts that hold it
    std::unordered_map<uint32_t, Glyph> glyphs;
};

// The cached glyph of a code point, from the font's face or, when it lacks the character, from
// a face fontconfig finds for it (the missing-glyph shape when none has it).
const Glyph* GlyphOf(Font* font, uint32_t codePoint);
