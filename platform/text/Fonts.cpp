// Making fonts: fontconfig resolves the face name, FreeType loads it at the size whose ascent
// plus descent is the asked cell height, as the device's font mapper does; fallback faces are
// found by fontconfig for the characters the face lacks, as many as the texts need.
#include "platform/memory/Sanitizers.h"
#include "platform/runtime/Utf8.h"
#include "platform/text/Font.h"

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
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

// The file and face index fontconfig picks for a family, weight and slant, and when there are
// `count` code points, the one that holds the most of them (none when it holds none).
bool ResolveFace(const std::string& family, bool bold, bool italic, const uint32_t* codePoints,
                 int count, std::string* file, int* index, bool* embolden)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (count > 0) {
        FcCharSet* characters = FcCharSetCreate();
        if (characters) {
            for (int i = 0; i < count; i++)
                FcCharSetAddChar(characters, codePoints[i]);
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
    // A face that holds none of the characters is not worth loading.
    FcCharSet* held = nullptr;
    if (found && count > 0 && FcPatternGetCharSet(match, FC_CHARSET, 0, &held) == FcResultMatch) {
        bool any = false;
        for (int i = 0; i < count && !any; i++)
            any = FcCharSetHasChar(held, codePoints[i]);
        found = any;
    }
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
    FT_Face face = font->faces[0].face;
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
    if (!ResolveFace(FaceNameOf(description), bold, italic, nullptr, 0, &file, &index, &embolden))
        return NoHandle;
    Font* font = new (std::nothrow) Font{};
    if (!font)
        return NoHandle;
    font->embolden = embolden;
    font->bold = bold;
    font->italic = italic;
    FT_Face face = nullptr;
    if (FT_New_Face(fonts.library, file.c_str(), index, &face) != 0) {
        delete font;
        return NoHandle;
    }
    font->faces.push_back({face, nullptr, false, 1.0, file, index});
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
    for (auto& entry : font->glyphs) {
        free(entry.second.coverage);
        free(entry.second.colour);
    }
    FreeShapedParagraphs(font->shaped);
    for (FontFace& face : font->faces) {
        if (face.shaper)
            hb_font_destroy(face.shaper);
        FT_Done_Face(face.face);
    }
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

bool IsKnown(const Font* font, uint32_t codePoint)
{
    return font->characters.find(codePoint) != font->characters.end();
}

// The slot of the face in `file` at `index`, loading it at the font's size when it is new: a
// face of bitmap strikes only at the strike nearest the em, no smaller when one is larger.
int SlotForFace(Font* font, const std::string& file, int index)
{
    for (size_t slot = 0; slot < font->faces.size(); slot++)
        if (font->faces[slot].file == file && font->faces[slot].index == index)
            return int(slot);
    FT_Face face = nullptr;
    if (FT_New_Face(fonts.library, file.c_str(), index, &face) != 0)
        return -1;
    FontFace added = {face, nullptr, false, 1.0, file, index};
    if (!FT_IS_SCALABLE(face) && FT_HAS_FIXED_SIZES(face)) {
        double em = font->emSize / 64.0;
        int chosen = 0;
        for (int i = 1; i < face->num_fixed_sizes; i++) {
            double size = face->available_sizes[i].y_ppem / 64.0;
            double best = face->available_sizes[chosen].y_ppem / 64.0;
            if ((best < em && size > best) || (size >= em && size < best))
                chosen = i;
        }
        double strike = face->available_sizes[chosen].y_ppem / 64.0;
        if (strike <= 0 || FT_Select_Size(face, chosen) != 0) {
            FT_Done_Face(face);
            return -1;
        }
        added.bitmapStrikes = true;
        added.strikeScale = em / strike;
    } else if (FT_Set_Char_Size(face, 0, font->emSize, 72, 72) != 0) {
        FT_Done_Face(face);
        return -1;
    }
    font->faces.push_back(added);
    return int(font->faces.size()) - 1;
}

// Finds faces for the characters of `missing` the font's own face lacks: fontconfig picks the
// face that holds the most of them, which takes every one it has; the rest are asked again,
// until none is left or no face holds any of them (those keep the missing-glyph shape).
void ResolveFallbacks(Font* font, std::vector<uint32_t> missing)
{
    while (!missing.empty()) {
        std::string file;
        int index = 0;
        bool embolden = false;
        if (!ResolveFace("sans-serif", font->bold, font->italic, missing.data(),
                         int(missing.size()), &file, &index, &embolden))
            break;
        int slot = SlotForFace(font, file, index);
        if (slot < 0)
            break;
        std::vector<uint32_t> rest;
        for (uint32_t codePoint : missing) {
            FT_UInt glyph = FT_Get_Char_Index(font->faces[size_t(slot)].face, codePoint);
            if (glyph)
                font->characters[codePoint] = {slot, glyph, nullptr};
            else
                rest.push_back(codePoint);
        }
        if (rest.size() == missing.size())
            break;
        missing.swap(rest);
    }
    for (uint32_t codePoint : missing)
        font->characters[codePoint] = {0, 0, nullptr};
}

}  // namespace

CharacterGlyph GlyphForCharacter(Font* font, uint32_t codePoint, const uint32_t* run, int runLength)
{
    auto found = font->characters.find(codePoint);
    if (found != font->characters.end())
        return found->second;
    FT_Face own = font->faces[0].face;
    FT_UInt index = FT_Get_Char_Index(own, codePoint);
    if (index || codePoint < 0x20)
        return font->characters[codePoint] = {0, index, nullptr};
    std::vector<uint32_t> missing = {codePoint};
    for (int i = 0; i < runLength; i++) {
        uint32_t other = run[i];
        if (other >= 0x20 && other != codePoint && !IsKnown(font, other) &&
            std::find(missing.begin(), missing.end(), other) == missing.end()) {
            FT_UInt ownGlyph = FT_Get_Char_Index(own, other);
            if (ownGlyph)
                font->characters[other] = {0, ownGlyph, nullptr};
            else
                missing.push_back(other);
        }
    }
    ResolveFallbacks(font, missing);
    return font->characters[codePoint];
}

const Glyph* GlyphOf(Font* font, uint32_t codePoint, CharacterGlyph* where)
{
    auto found = font->characters.find(codePoint);
    if (found != font->characters.end() && found->second.rendered) {
        *where = found->second;
        return where->rendered;
    }
    CharacterGlyph glyph = GlyphForCharacter(font, codePoint);
    glyph.rendered = RenderedGlyph(font, glyph.slot, glyph.index);
    *where = font->characters[codePoint] = glyph;
    return glyph.rendered;
}

// fontconfig keeps a block it allocates while parsing its configuration files and never frees
// it; the leak checker of sanitizer builds is told so, for every program that draws text.
#if defined(VARNOK_UNDER_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
