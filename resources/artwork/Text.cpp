// FreeType text drawing with fonts found by fontconfig.
#include "resources/artwork/Text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>

// Turns a font pattern into a file through fontconfig, opens it with FreeType and blends the
// rendered glyphs onto a canvas. Each TextFace owns a FreeType library of its own and one face in
// it, from OpenTextFace until CloseTextFace. Measuring and drawing share one glyph walk, so a
// centred string is placed by the same advances it is drawn with. A null TextFace measures 0 and
// draws nothing.
struct TextFace {
    FT_Library library;
    FT_Face face;
};

static std::string FindFontFile(const char* pattern)
{
    std::string file;
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!wanted)
        return file;
    // FcFontMatch expects both substitutions to have been applied to the pattern first. It picks
    // the closest font, so a family that is not installed usually yields another one, not a
    // failure.
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result;
    FcPattern* found = FcFontMatch(nullptr, wanted, &result);
    FcChar8* path = nullptr;
    // `path` points into `found`, so it is copied before the pattern is destroyed.
    if (found && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
    if (found)
        FcPatternDestroy(found);
    FcPatternDestroy(wanted);
    return file;
}

TextFace* OpenTextFace(const char* pattern, int pixelSize)
{
    std::string file = FindFontFile(pattern);
    if (file.empty()) {
        std::fprintf(stderr, "drawArtwork: no font for \"%s\"\n", pattern);
        return nullptr;
    }
    TextFace* text = new TextFace();
    if (FT_Init_FreeType(&text->library) != 0) {
        delete text;
        return nullptr;
    }
    if (FT_New_Face(text->library, file.c_str(), 0, &text->face) != 0 ||
        FT_Set_Pixel_Sizes(text->face, 0, pixelSize) != 0) {
        std::fprintf(stderr, "drawArtwork: cannot open %s\n", file.c_str());
        // This also frees the face if it was opened and only setting the size failed.
        FT_Done_FreeType(text->library);
        delete text;
        return nullptr;
    }
    return text;
}

void CloseTextFace(TextFace* text)
{
    if (!text)
        return;
    // The face goes first, because closing the library would free it as well and leave the pointer
    // dangling.
    FT_Done_Face(text->face);
    FT_Done_FreeType(text->library);
    delete text;
}

void CloseTextLibrary()
{
    FcFini();
}

// Walks the glyphs of `text`; `visit` gets each rendered glyph slot and its pen position.
template <typename Visit> static int WalkGlyphs(TextFace* text, const char* string, Visit visit)
{
    FT_Face face = text->face;
    long pen = 0;  // 26.6 fixed point
    FT_UInt previous = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(string); *c; ++c) {
        FT_UInt glyph = FT_Get_Char_Index(face, *c);
        // Glyph 0 stands for a character the font lacks; it takes no part in kerning.
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0)
                pen += kern.x;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            continue;
        // FreeType reuses the slot for the next glyph, so `visit` must finish with it before
        // returning. The pen keeps its fraction and only the passed position is rounded: 100
        // units, about 1.56 pixels, become (100 + 32) >> 6 = 2.
        visit(face->glyph, int((pen + 32) >> 6));
        pen += face->glyph->advance.x;
        previous = glyph;
    }
    return int((pen + 32) >> 6);
}

int TextWidth(TextFace* text, const char* string)
{
    if (!text)
        return 0;
    return WalkGlyphs(text, string, [](FT_GlyphSlot, int) {});
}

void DrawText(Canvas& canvas, TextFace* text, const char* string, int left, int baseline,
              const Paint& paint)
{
    if (!text)
        return;
    WalkGlyphs(text, string, [&](FT_GlyphSlot slot, int penX) {
        const FT_Bitmap& bitmap = slot->bitmap;
        int x0 = left + penX + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline while canvas rows run down: baseline 14 and
        // bitmap_top 8 put the first row at y = 6.
        int y0 = baseline - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                int x = x0 + int(column), y = y0 + int(row);
                // Rows are stepped by pitch, since they may be padded beyond the width.
                float coverage = bitmap.buffer[row * bitmap.pitch + column] / 255.0f;
                // The paint is sampled at the pixel centre in canvas coordinates, so a gradient
                // runs across the whole string and does not restart at each glyph.
                BlendPixel(canvas, x, y, paint(x + 0.5f, y + 0.5f), coverage);
            }
        }
    });
}

void DrawCentredText(Canvas& canvas, TextFace* text, const char* string, int centreX, int baseline,
                     const Paint& paint)
{
    DrawText(canvas, text, string, centreX - TextWidth(text, string) / 2, baseline, paint);
}
