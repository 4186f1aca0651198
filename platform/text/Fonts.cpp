// Making fonts: fontconfig resolves the face name, FreeType loads it at the size whose ascent
// plus descent is the asked cell height, as the device's font mapper does; glyphs are rendered
// anti-aliased on first use and kept with the font.
#include "platform/memory/Sanitizers.h"
#include "platform/runtime/Utf8.h"
#include "platform/text/Font.h"

#include <fontconfig/fontconfig.h>
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

// The font service: FreeType and fontconfig, started on first use and kept for the process,
// and the font a context draws with when none is selected.
struct FontsState {
    std::mutex libraryLock;
    FT_Library library = nullptr;  // none when FreeType could not start
    bool libraryTried = false;     // under libraryLock
    FontHandle defaultFont = NoHandle;
};
FontsState fonts;

constexpr int DefaultCellHeight = 12;
constexpr int LargestCellHeight = 1000;

bool EnsureLibrary()
{
    std::lock_guard<std::mutex> hold(fonts.libraryLock);
    if (!fonts.libraryTried) {
        fonts.libraryTried = true;
        if (FT_Init_FreeType(&fonts.library) != 0)
            fonts.library = nullptr;
        FcInit();
    }
    return fonts.library != nullptr;
}

// The face name as UTF-8, for fontconfig; a generic family when it is empty.
std::string FaceNameOf(const FontDescription* description)
{
    std::string name;
    for (int i = 0; i < 32 && description->faceName[i]; i++) {
        uint32_t c = description->faceName[i];
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        AppendUtf8(c, &name);
    }
    if (name.empty())
        name = (description->pitchAndFamily & 0xF0) == 0x10 ? "serif" : "sans-serif";
    return name;
}

// The file and face index fontconfig picks for a family, weight and slant, and if `codePoint`
// is not 0, holding that character.
bool ResolveFace(const std::string& family, bool bold, bool italic, uint32_t codePoint,
                 std::string* file, int* index, bool* embolden)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (codePoint) {
        FcCharSet* characters = FcCharSetCreate();
        if (characters) {
            FcCharSetAddChar(characters, codePoint);
            FcPatternAddCharSet(pattern, FC_CHARSET, characters);
            FcCharSetDestroy(characters);
        }
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* path = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (found) {
        *file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch)
            *index = 0;
        FcBool bolder = FcFalse;
        *embolden = FcPatternGetBool(match, FC_EMBOLDEN, 0, &bolder) == FcResultMatch && bolder;
    }
    FcPatternDestroy(match);
    return found;
}

// Sizes the face so that its ascent and descent (the Windows metrics of the OS/2 table where
// there are some) add up to the cell height; a negative height is the em size itself.
bool SizeFace(Font* font, int height)
{
    FT_Face face = font->face;
    int64_t ascender = face->ascender;
    int64_t descender = -int64_t(face->descender);
    TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        ascender = os2->usWinAscent;
        descender = os2->usWinDescent;
    }
    int64_t cellUnits = ascender + descender;
    int64_t unitsPerEm = face->units_per_EM;
    if (cellUnits <= 0 || unitsPerEm <= 0)
        return false;
    int64_t cell;
    int64_t em64;  // em size in 1/64 pixel
    if (height < 0) {
        em64 = int64_t(-height) * 64;
        cell = (int64_t(-height) * cellUnits + unitsPerEm / 2) / unitsPerEm;
    } else {
        cell = height;
        em64 = (int64_t(height) * 64 * unitsPerEm + cellUnits / 2) / cellUnits;
    }
    if (cell <= 0 || em64 <= 0)
        return false;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(em64), 72, 72) != 0)
        return false;
    font->emSize = FT_F26Dot6(em64);
    font->lineHeight = int(cell);
    font->ascent = int((ascender * cell + cellUnits / 2) / cellUnits);
    return true;
}

}  // namespace

FontHandle CreateFontFrom(const FontDescription* description)
{
    if (!description || !EnsureLibrary())
        return NoHandle;
    int height = description->height == 0 ? DefaultCellHeight : description->height;
    if (height > LargestCellHeight || height < -LargestCellHeight)
        return NoHandle;
    std::string file;
    int index = 0;
    bool embolden = false;
    bool bold = description->weight >= 700;
    bool italic = description->italic != 0;
    if (!ResolveFace(FaceNameOf(description), bold, italic, 0, &file, &index, &embolden))
        return NoHandle;
    Font* font = new (std::nothrow) Font{};
    if (!font)
        return NoHandle;
    font->embolden = embolden;
    font->bold = bold;
    font->italic = italic;
    if (FT_New_Face(fonts.library, file.c_str(), index, &font->face) != 0) {
        delete font;
        return NoHandle;
    }
    if (!SizeFace(font, height)) {
        FreeFont(font);
        return NoHandle;
    }
    FontHandle handle = CreateHandle(HandleKind::Font, font);
    if (!handle)
        FreeFont(font);
    return handle;
}

void FreeFont(Font* font)
{
    if (!font)
        return;
    for (auto& entry : font->glyphs)
        free(entry.second.coverage);
    if (font->face)
        FT_Done_Face(font->face);
    for (int i = 0; i < font->fallbackCount; i++)
        FT_Done_Face(font->fallbacks[i]);
    delete font;
}

void CountFontSelection(FontHandle font, int change)
{
    Font* found = static_cast<Font*>(LookUpHandle(font, HandleKind::Font));
    if (found)
        found->selectedCount += change;
}

bool FontIsSelected(FontHandle font)
{
    Font* found = static_cast<Font*>(LookUpHandle(font, HandleKind::Font));
    return found && found->selectedCount > 0;
}

Font* FontOfContext(const DrawingContext* context)
{
    Font* font = static_cast<Font*>(LookUpHandle(context->font, HandleKind::Font));
    if (font)
        return font;
    if (!fonts.defaultFont) {
        FontDescription description = {};
        description.height = DefaultCellHeight;
        description.weight = 400;
        fonts.defaultFont = CreateFontFrom(&description);
    }
    return static_cast<Font*>(LookUpHandle(fonts.defaultFont, HandleKind::Font));
}

namespace {

// A face that has the character: the font's own, a fallback found before, or a new fallback.
FT_Face FaceFor(Font* font, uint32_t codePoint, FT_UInt* index)
{
    *index = FT_Get_Char_Index(font->face, codePoint);
    if (*index || codePoint < 0x20)
        return font->face;
    for (int i = 0; i < font->fallbackCount; i++) {
        *index = FT_Get_Char_Index(font->fallbacks[i], codePoint);
        if (*index)
            return font->fallbacks[i];
    }
    std::string file;
    int faceIndex = 0;
    bool embolden = false;
    FT_Face fallback = nullptr;
    if (font->fallbackCount < MaxFallbackFaces &&
        ResolveFace("sans-serif", font->bold, font->italic, codePoint, &file, &faceIndex,
                    &embolden) &&
        FT_New_Face(fonts.library, file.c_str(), faceIndex, &fallback) == 0) {
        FT_UInt found = FT_Get_Char_Index(fallback, codePoint);
        if (found && FT_Set_Char_Size(fallback, 0, font->emSize, 72, 72) == 0) {
            font->fallbacks[font->fallbackCount++] = fallback;
            *index = found;
            return fallback;
        }
        FT_Done_Face(fallback);
    }
    *index = 0;
    return font->face;
}

}  // namespace

const Glyph* GlyphOf(Font* font, uint32_t codePoint)
{
    auto found = font->glyphs.find(codePoint);
    if (found != font->glyphs.end())
        return &found->second;
    Glyph glyph = {};
    FT_UInt index;
    FT_Face face = FaceFor(font, codePoint, &index);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) {
        if (font->embolden && face == font->face)
            FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& image = slot->bitmap;
            glyph.advance = int((slot->advance.x + 32) >> 6);
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            if (image.pixel_mode == FT_PIXEL_MODE_GRAY && image.width > 0 && image.rows > 0) {
                size_t bytes = size_t(image.width) * image.rows;
                glyph.coverage = static_cast<uint8_t*>(malloc(bytes));
                if (glyph.coverage) {
                    glyph.width = int(image.width);
                    glyph.rows = int(image.rows);
                    for (int row = 0; row < glyph.rows; row++)
                        memcpy(glyph.coverage + size_t(row) * glyph.width,
                               image.buffer + int64_t(row) * image.pitch, size_t(glyph.width));
                }
            }
        }
    }
    return &font->glyphs.emplace(codePoint, glyph).first->second;
}

// fontconfig keeps a block it allocates while parsing its configuration files and never frees
// it; the leak checker of sanitizer builds is told so, for every program that draws text.
#if defined(VARNOK_UNDER_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
