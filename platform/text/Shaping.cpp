// Shaping a paragraph: the Unicode bidirectional algorithm (FriBidi) gives each character its
// embedding level; the paragraph is cut into runs of one level, script and face, and each run
// becomes glyphs, through HarfBuzz where the run needs shaping (joining, marks, reordering,
// ligatures, right to left, emoji sequences) and glyph by glyph from the face's character map
// elsewhere, as the device has always drawn Latin, Greek and Cyrillic.
#include "platform/text/Font.h"
#include "platform/text/TextLayout.h"

#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// No character below this is right to left or changes the embedding: such a paragraph is all
// at level 0 without asking the algorithm.
constexpr uint32_t FirstRightToLeft = 0x0590;
// Below this (the combining diacritical marks) every character is left to right and drawn by the
// face's character map.
constexpr uint32_t FirstCombiningMark = 0x0300;

// Paragraphs that needed shaping are kept per font, so a page painted again shapes nothing: at
// most this many of at most this many characters (a folder's page of captions and its title);
// when full, the kept ones are dropped and keeping starts again.
constexpr size_t KeptParagraphs = 256;
constexpr int LongestKeptParagraph = 256;

bool IsDefaultIgnorable(uint32_t c)
{
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// A character that belongs with the one before it: a combining mark, a joiner, a variation
// selector, an emoji tag or skin tone.
bool Attaches(hb_unicode_funcs_t* unicode, uint32_t c)
{
    hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || IsDefaultIgnorable(c) ||
           (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Scripts whose characters the face's character map and advances draw right, left to right.
bool DrawnGlyphByGlyph(hb_script_t script)
{
    return script == HB_SCRIPT_LATIN || script == HB_SCRIPT_GREEK || script == HB_SCRIPT_CYRILLIC ||
           script == HB_SCRIPT_COMMON;
}

// Each character's script, a common or inherited one (spaces, digits, punctuation, marks)
// taking the script before it, or at the start the first one after it.
std::vector<hb_script_t> ResolveScripts(hb_unicode_funcs_t* unicode, const uint32_t* codes,
                                        int count)
{
    std::vector<hb_script_t> scripts(static_cast<size_t>(count), HB_SCRIPT_INVALID);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (int i = 0; i < count; i++) {
        hb_script_t script = hb_unicode_script(unicode, codes[i]);
        if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
            script == HB_SCRIPT_UNKNOWN)
            script = last;
        else
            last = script;
        scripts[size_t(i)] = script;
    }
    hb_script_t next = last == HB_SCRIPT_INVALID ? HB_SCRIPT_COMMON : last;
    for (int i = count - 1; i >= 0; i--) {
        if (scripts[size_t(i)] == HB_SCRIPT_INVALID)
            scripts[size_t(i)] = next;
        else
            next = scripts[size_t(i)];
    }
    return scripts;
}

bool ResolveLevels(const uint32_t* codes, int count, LaidCharacter* characters)
{
    bool plain = true;
    for (int i = 0; i < count && plain; i++)
        plain = codes[i] < FirstRightToLeft;
    if (plain)
        return true;
    std::vector<FriBidiCharType> types(static_cast<size_t>(count));
    std::vector<FriBidiBracketType> brackets(static_cast<size_t>(count));
    std::vector<FriBidiLevel> levels(static_cast<size_t>(count));
    fribidi_get_bidi_types(codes, count, types.data());
    fribidi_get_bracket_types(codes, count, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction,
                                             levels.data()))
        return false;
    for (int i = 0; i < count; i++)
        characters[i].level = uint8_t(levels[size_t(i)]);
    return true;
}

bool Reserve(void** block, int* capacity, int needed, size_t size)
{
    if (needed <= *capacity)
        return true;
    int grown = std::max(needed, *capacity * 2 + 16);
    void* larger = realloc(*block, size_t(grown) * size);
    if (!larger)
        return false;
    *block = larger;
    *capacity = grown;
    return true;
}

bool AddGlyph(TextLayout* layout, const LaidGlyph& glyph)
{
    if (!Reserve(reinterpret_cast<void**>(&layout->glyphs), &layout->glyphCapacity,
                 layout->glyphCount + 1, sizeof(LaidGlyph)))
        return false;
    layout->glyphs[layout->glyphCount++] = glyph;
    layout->characters[glyph.character].advance += glyph.advance;
    return true;
}

hb_font_t* ShaperOf(FontFace* face)
{
    if (!face->shaper) {
        face->shaper = hb_ft_font_create_referenced(face->face);
        // Advances as the glyphs are rendered: hinted, or of the colour strike.
        hb_ft_font_set_load_flags(face->shaper,
                                  face->bitmapStrikes ? FT_LOAD_COLOR : FT_LOAD_DEFAULT);
    }
    return face->shaper;
}

int Pixels(double units64, double scale)
{
    return int(std::lround(units64 / 64.0 * scale));
}

// Glyphs of the paragraph's characters [first, end) in one face through HarfBuzz, with the
// whole paragraph as the context; clusters are paragraph positions.
bool ShapeRun(Font* font, TextLayout* layout, hb_buffer_t* buffer, const uint32_t* codes, int count,
              int paragraph, int first, int end, int slot, hb_script_t script, uint8_t level)
{
    FontFace* face = &font->faces[size_t(slot)];
    hb_font_t* shaper = ShaperOf(face);
    if (!shaper)
        return false;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_codepoints(buffer, codes, count, unsigned(first - paragraph), end - first);
    hb_buffer_set_direction(buffer, level & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, script);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(shaper, buffer, nullptr, 0);
    unsigned glyphCount = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &glyphCount);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &glyphCount);
    bool strikes = face->bitmapStrikes;
    double scale = strikes ? face->strikeScale : 1.0;
    for (unsigned i = 0; i < glyphCount; i++) {
        LaidGlyph glyph = {};
        glyph.slot = slot;
        glyph.index = infos[i].codepoint;
        glyph.offsetX = Pixels(positions[i].x_offset, scale);
        glyph.offsetY = Pixels(positions[i].y_offset, scale);
        glyph.rendered = RenderedGlyph(font, slot, glyph.index);
        glyph.advance = strikes ? glyph.rendered->advance : Pixels(positions[i].x_advance, 1.0);
        glyph.character = paragraph + int(infos[i].cluster);
        if (!AddGlyph(layout, glyph))
            return false;
    }
    return true;
}

// Shapes the paragraph; `worth` tells whether it took more than the character map (a run
// through HarfBuzz, or right to left), so that keeping the result saves time.
bool ShapeAnew(Font* font, TextLayout* layout, int first, int end, const uint32_t* text,
               bool* worth)
{
    int count = end - first;
    LaidCharacter* characters = layout->characters + first;
    std::vector<uint32_t> codes(text, text + count);
    *worth = false;
    if (!ResolveLevels(codes.data(), count, characters))
        return false;
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts = ResolveScripts(unicode, codes.data(), count);

    // Faces: a character that attaches stays in the face of the one before when that face has
    // it (or it is invisible anyway); the others come from the font's own face or the fallback
    // fontconfig chooses for the run of their script.
    std::vector<CharacterGlyph> faces(static_cast<size_t>(count));
    std::vector<bool> attaches(static_cast<size_t>(count));
    int scriptStart = 0, scriptEnd = 0;  // the run of one script the character is in
    for (int i = 0; i < count; i++) {
        uint32_t c = codes[size_t(i)];
        attaches[size_t(i)] = Attaches(unicode, c);
        // A script that is shaped keeps to the fallback its run began in, where that has the
        // character: its joining and reordering need the run in one face.
        hb_script_t script = scripts[size_t(i)];
        bool staysInRun = i > 0 && !DrawnGlyphByGlyph(script) && scripts[size_t(i) - 1] == script &&
                          faces[size_t(i) - 1].slot > 0;
        if (i > 0 && (attaches[size_t(i)] || staysInRun)) {
            int slot = faces[size_t(i) - 1].slot;
            FT_UInt index = FT_Get_Char_Index(font->faces[size_t(slot)].face, c);
            if (index || (attaches[size_t(i)] && IsDefaultIgnorable(c))) {
                faces[size_t(i)] = {slot, index, nullptr};
                continue;
            }
        }
        if (i >= scriptEnd) {
            scriptStart = i;
            scriptEnd = i;
            while (scriptEnd < count && scripts[size_t(scriptEnd)] == scripts[size_t(i)])
                scriptEnd++;
        }
        faces[size_t(i)] =
            GlyphForCharacter(font, c, codes.data() + scriptStart, scriptEnd - scriptStart);
    }

    hb_buffer_t* buffer = nullptr;
    bool done = true;
    for (int start = 0; start < count && done;) {
        int slot = faces[size_t(start)].slot;
        hb_script_t script = scripts[size_t(start)];
        uint8_t level = characters[start].level;
        int stop = start + 1;
        bool shaped = (level & 1) || font->faces[size_t(slot)].bitmapStrikes ||
                      !DrawnGlyphByGlyph(script) || attaches[size_t(start)];
        while (stop < count && faces[size_t(stop)].slot == slot &&
               scripts[size_t(stop)] == script && characters[stop].level == level) {
            shaped = shaped || attaches[size_t(stop)];
            stop++;
        }
        done = Reserve(reinterpret_cast<void**>(&layout->runs), &layout->runCapacity,
                       layout->runCount + 1, sizeof(TextRun));
        if (!done)
            break;
        TextRun& run = layout->runs[layout->runCount++];
        run = {first + start, first + stop, layout->glyphCount, layout->glyphCount, level};
        *worth = *worth || shaped;
        if (shaped) {
            if (!buffer)
                buffer = hb_buffer_create();
            done = hb_buffer_allocation_successful(buffer) &&
                   ShapeRun(font, layout, buffer, codes.data(), count, first, first + start,
                            first + stop, slot, script, level);
        } else {
            for (int i = start; i < stop && done; i++) {
                CharacterGlyph found = faces[size_t(i)];
                LaidGlyph glyph = {};
                glyph.slot = found.slot;
                glyph.index = found.index;
                glyph.rendered = RenderedGlyph(font, found.slot, found.index);
                glyph.advance = glyph.rendered->advance;
                glyph.character = first + i;
                done = AddGlyph(layout, glyph);
            }
        }
        layout->runs[layout->runCount - 1].endGlyph = layout->glyphCount;
        start = stop;
    }
    hb_buffer_destroy(buffer);
    return done;
}

// A paragraph of characters below the combining marks (ASCII, Latin-1, the Latin extensions,
// IPA) needs no levels, scripts or shaping: glyph by glyph, a run for each face.
bool MapPlainParagraph(Font* font, TextLayout* layout, int first, int end)
{
    if (!Reserve(reinterpret_cast<void**>(&layout->glyphs), &layout->glyphCapacity,
                 layout->glyphCount + end - first, sizeof(LaidGlyph)))
        return false;
    for (int i = first; i < end; i++) {
        CharacterGlyph found;
        const Glyph* rendered = GlyphOf(font, layout->characters[i].code, &found);
        if (i == first || found.slot != layout->glyphs[layout->glyphCount - 1].slot) {
            if (!Reserve(reinterpret_cast<void**>(&layout->runs), &layout->runCapacity,
                         layout->runCount + 1, sizeof(TextRun)))
                return false;
            layout->runs[layout->runCount++] = {i, i, layout->glyphCount, layout->glyphCount, 0};
        }
        LaidGlyph& glyph = layout->glyphs[layout->glyphCount++];
        glyph = {found.slot, found.index, 0, 0, rendered->advance, i, rendered};
        layout->characters[i].advance = rendered->advance;
        TextRun& run = layout->runs[layout->runCount - 1];
        run.end = i + 1;
        run.endGlyph = layout->glyphCount;
    }
    return true;
}

}  // namespace

// The paragraph's shaping as kept: positions relative to its first character and glyph.
struct ShapedParagraph {
    std::vector<uint8_t> levels;
    std::vector<int> advances;
    std::vector<TextRun> runs;
    std::vector<LaidGlyph> glyphs;
};

struct ShapedParagraphs {
    std::unordered_map<std::u32string, ShapedParagraph> paragraphs;
};

namespace {

void Keep(ShapedParagraphs* kept, const std::u32string& text, const TextLayout& layout, int first,
          int firstRun, int firstGlyph)
{
    if (kept->paragraphs.size() >= KeptParagraphs)
        kept->paragraphs.clear();
    ShapedParagraph& shaped = kept->paragraphs[text];
    for (int i = first; i < first + int(text.size()); i++) {
        shaped.levels.push_back(layout.characters[i].level);
        shaped.advances.push_back(layout.characters[i].advance);
    }
    for (int r = firstRun; r < layout.runCount; r++) {
        TextRun run = layout.runs[r];
        run.first -= first;
        run.end -= first;
        run.firstGlyph -= firstGlyph;
        run.endGlyph -= firstGlyph;
        shaped.runs.push_back(run);
    }
    for (int g = firstGlyph; g < layout.glyphCount; g++) {
        LaidGlyph glyph = layout.glyphs[g];
        glyph.character -= first;
        shaped.glyphs.push_back(glyph);
    }
}

bool Reuse(const ShapedParagraph& shaped, TextLayout* layout, int first)
{
    int runs = int(shaped.runs.size()), glyphs = int(shaped.glyphs.size());
    if (!Reserve(reinterpret_cast<void**>(&layout->runs), &layout->runCapacity,
                 layout->runCount + runs, sizeof(TextRun)) ||
        !Reserve(reinterpret_cast<void**>(&layout->glyphs), &layout->glyphCapacity,
                 layout->glyphCount + glyphs, sizeof(LaidGlyph)))
        return false;
    for (size_t i = 0; i < shaped.levels.size(); i++) {
        layout->characters[first + int(i)].level = shaped.levels[i];
        layout->characters[first + int(i)].advance = shaped.advances[i];
    }
    int firstGlyph = layout->glyphCount;
    for (TextRun run : shaped.runs) {
        run.first += first;
        run.end += first;
        run.firstGlyph += firstGlyph;
        run.endGlyph += firstGlyph;
        layout->runs[layout->runCount++] = run;
    }
    for (LaidGlyph glyph : shaped.glyphs) {
        glyph.character += first;
        layout->glyphs[layout->glyphCount++] = glyph;
    }
    return true;
}

}  // namespace

void FreeShapedParagraphs(ShapedParagraphs* kept)
{
    delete kept;
}

#ifdef VARNOK_TEST_HOOKS
size_t KeptParagraphCount(const Font* font)
{
    return font->shaped ? font->shaped->paragraphs.size() : 0;
}
#endif

bool ShapeParagraph(Font* font, TextLayout* layout, int first, int end)
{
    bool plain = true;
    for (int i = first; i < end && plain; i++)
        plain = layout->characters[i].code < FirstCombiningMark;
    if (plain)
        return MapPlainParagraph(font, layout, first, end);
    std::u32string text;
    for (int i = first; i < end; i++)
        text.push_back(char32_t(layout->characters[i].code));
    bool keepable = end - first <= LongestKeptParagraph;
    if (keepable && font->shaped) {
        auto found = font->shaped->paragraphs.find(text);
        if (found != font->shaped->paragraphs.end())
            return Reuse(found->second, layout, first);
    }
    int firstRun = layout->runCount, firstGlyph = layout->glyphCount;
    bool worth = false;
    if (!ShapeAnew(font, layout, first, end, reinterpret_cast<const uint32_t*>(text.data()),
                   &worth))
        return false;
    if (keepable && worth) {
        if (!font->shaped)
            font->shaped = new (std::nothrow) ShapedParagraphs;
        if (font->shaped)
            Keep(font->shaped, text, *layout, first, firstRun, firstGlyph);
    }
    return true;
}

int VisualRunOrder(const TextLayout& layout, int first, int end, int* order)
{
    const TextRun* runs = layout.runs;
    const TextRun* from = std::partition_point(
        runs, runs + layout.runCount, [first](const TextRun& run) { return run.end <= first; });
    int count = 0;
    int highest = 0, lowestOdd = 255;
    for (const TextRun* run = from; run < runs + layout.runCount && run->first < end; run++) {
        order[count++] = int(run - runs);
        highest = std::max<int>(highest, run->level);
        if (run->level & 1)
            lowestOdd = std::min<int>(lowestOdd, run->level);
    }
    // From the highest level down to the lowest odd one, each stretch of runs at that level or
    // higher is reversed.
    for (int level = highest; level >= lowestOdd; level--) {
        for (int i = 0; i < count;) {
            if (runs[order[i]].level < level) {
                i++;
                continue;
            }
            int j = i;
            while (j < count && runs[order[j]].level >= level)
                j++;
            std::reverse(order + i, order + j);
            i = j;
        }
    }
    return count;
}
