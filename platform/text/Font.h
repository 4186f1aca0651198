// Fonts of the text service: a FreeType face at one cell height, its metrics in whole pixels,
// the fallback faces found for characters it lacks, and their rendered glyphs, cached. Used on
// the user-interface thread only.
#pragma once

#include "platform/drawing/Drawing.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <unordered_map>
#include <vector>

struct hb_font_t;         // HarfBuzz's font over one face (Shaping.cpp)
struct ShapedParagraphs;  // paragraphs already shaped (Shaping.cpp)

// One rendered glyph, placed with its left edge at pen + left and its top row at baseline - top:
// `rows` rows of `width` coverage bytes 0..255, or for a colour glyph (emoji) `rows` rows of
// `width` pixels of red, green, blue and alpha, the colour already multiplied by the alpha.
struct Glyph {
    int advance;
    int left;
    int top;
    int width;
    int rows;
    uint8_t* coverage;  // null when the glyph has no pixels or is in colour
    uint8_t* colour;    // null when the glyph is not in colour
};

// A face the font draws with: slot 0 is the font's own, the others fallbacks at the same size.
struct FontFace {
    FT_Face face;
    hb_font_t* shaper;  // made on first shaping
    // A face of bitmap strikes only (colour emoji): loaded at its strike nearest the size and
    // scaled by strikeScale to the font's em.
    bool bitmapStrikes;
    double strikeScale;
    std::string file;  // where fontconfig found it, and the face's index in the file
    int index;
};

// Where a character's glyph comes from: the slot of a face and the glyph's index there, and the
// glyph once rendered.
struct CharacterGlyph {
    int slot;
    FT_UInt index;
    const Glyph* rendered;  // none before it is asked for
};

struct Font {
    bool embolden;  // no bold face was found: thicken the regular one
    bool bold;
    bool italic;
    FT_F26Dot6 emSize;  // 1/64 pixel
    // The font's own face first, then every fallback found for it, kept while the font lives.
    std::vector<FontFace> faces;
    int lineHeight;                                           // cell height: ascent + descent
    int ascent;                                               // from the cell's top to the baseline
    int selectedCount;                                        // contexts that hold it
    std::unordered_map<uint32_t, CharacterGlyph> characters;  // code point to glyph
    std::unordered_map<uint64_t, Glyph> glyphs;               // slot and index to rendered glyph
    ShapedParagraphs* shaped;                                 // none before the first
};

void FreeShapedParagraphs(ShapedParagraphs* kept);
#ifdef VARNOK_TEST_HOOKS
size_t KeptParagraphCount(const Font* font);  // for the tests of the cache's limits
#endif

// The face and glyph of a code point: the font's own face when it has the character, otherwise
// the fallback fontconfig chooses for the run of characters the code point is in (all of `run`,
// `runLength` code points, are resolved together); the missing-glyph shape of the font's own
// face when no face has it.
CharacterGlyph GlyphForCharacter(Font* font, uint32_t codePoint, const uint32_t* run = nullptr,
                                 int runLength = 0);
// The rendered glyph of a face's glyph index, cached.
const Glyph* RenderedGlyph(Font* font, int slot, FT_UInt index);
// The rendered glyph of a code point, and where it comes from; one look-up once cached.
const Glyph* GlyphOf(Font* font, uint32_t codePoint, CharacterGlyph* where);
