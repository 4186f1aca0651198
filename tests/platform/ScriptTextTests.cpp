// Names in other scripts through the text box, with the fonts fontconfig offers (the Noto fonts
// of the test setup): right-to-left captions in visual order with the glyphs HarfBuzz gives for
// the same text and face, a pre-base vowel sign, fallback faces for as many scripts as a folder
// needs, colour emoji, and a line of mixed direction.
#include "TestDrawing.h"
#include "platform/text/Font.h"
#include "platform/text/TextLayout.h"

#include <hb-ft.h>
#include <hb.h>

#include <string>
#include <vector>

namespace {

constexpr uint16_t White = 0xFFFF;
constexpr char16_t NoFontHasIt[] = u"\U0010FFFD";  // private use: the missing-glyph box

struct VisualGlyph {
    int slot;
    uint32_t index;
    int character;
};

class ScriptText : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        FontDescription description = {};
        description.height = 12;
        description.weight = 400;
        const char16_t face[] = u"Arial";
        for (int i = 0; face[i]; i++)
            description.faceName[i] = face[i];
        font = CreateFontFrom(&description);
        ASSERT_NE(font, NoHandle);
        context = MemoryWith(240, 40);
        Paint(context, White);
        SelectIntoContext(context, font);
        SetTextColour(context, 0x000000);
        SetBackgroundMode(context, BackgroundTransparent);
    }

    Font* TheFont() { return FontOfContext(ContextOf(context)); }

    // The glyphs of the text's first line, left to right as drawn.
    std::vector<VisualGlyph> Visual(const std::u16string& text)
    {
        TextLayout layout;
        EXPECT_TRUE(
            LayOutText(TheFont(), text.c_str(), int(text.size()), 10000, TextNoPrefix, &layout));
        std::vector<VisualGlyph> glyphs;
        std::vector<int> order(size_t(layout.runCount));
        int runs = VisualRunOrder(layout, 0, layout.lines[0].end, order.data());
        for (int k = 0; k < runs; k++) {
            const TextRun& run = layout.runs[order[size_t(k)]];
            for (int g = run.firstGlyph; g < run.endGlyph; g++)
                glyphs.push_back(
                    {layout.glyphs[g].slot, layout.glyphs[g].index, layout.glyphs[g].character});
        }
        FreeTextLayout(&layout);
        return glyphs;
    }

    // HarfBuzz's glyphs for the whole text in one face, its direction and script guessed.
    static std::vector<uint32_t> HarfBuzzGlyphs(FT_Face face, const std::u16string& text)
    {
        hb_font_t* shaper = hb_ft_font_create_referenced(face);
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.c_str()),
                            int(text.size()), 0, int(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(shaper, buffer, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        std::vector<uint32_t> glyphs;
        for (unsigned i = 0; i < count; i++)
            glyphs.push_back(infos[i].codepoint);
        hb_buffer_destroy(buffer);
        hb_font_destroy(shaper);
        return glyphs;
    }

    static std::vector<uint32_t> Indices(const std::vector<VisualGlyph>& glyphs)
    {
        std::vector<uint32_t> indices;
        for (const VisualGlyph& glyph : glyphs)
            indices.push_back(glyph.index);
        return indices;
    }

    int Width(const std::u16string& text)
    {
        Rect rect = {0, 0, 10000, 40};
        DrawTextInRectangle(context, text.c_str(), -1, &rect, TextMeasureOnly | TextNoPrefix);
        return rect.right;
    }

    // The text drawn alone at the left of a cleared context: its pixels, and the columns
    // [*left, *right) that have ink.
    std::vector<uint16_t> Drawn(const std::u16string& text, int* left = nullptr,
                                int* right = nullptr)
    {
        Paint(context, White);
        Rect rect = {20, 4, 240, 40};
        DrawTextInRectangle(context, text.c_str(), -1, &rect, TextNoPrefix);
        std::vector<uint16_t> pixels;
        int first = 240, last = -1;
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 240; x++) {
                pixels.push_back(PixelOf(context, x, y));
                if (PixelOf(context, x, y) != White) {
                    first = std::min(first, x - 20);
                    last = std::max(last, x - 20);
                }
            }
        }
        if (left)
            *left = first;
        if (right)
            *right = last + 1;
        return pixels;
    }

    FontHandle font;
    ContextHandle context;
};

// Hebrew and Arabic read from the right: the first letter is the rightmost glyph, the glyphs
// are those HarfBuzz gives for the text in the face that drew it, and Arabic's are joined.
TEST_F(ScriptText, RightToLeftCaptionsInVisualOrder)
{
    for (std::u16string text : {u"חופשה", u"عطلة الصيف"}) {
        std::vector<VisualGlyph> glyphs = Visual(text);
        ASSERT_FALSE(glyphs.empty());
        FT_Face face = TheFont()->faces[size_t(glyphs[0].slot)].face;
        EXPECT_EQ(Indices(glyphs), HarfBuzzGlyphs(face, text));
        EXPECT_EQ(glyphs.back().character, 0);
        EXPECT_EQ(glyphs.front().character, int(text.size()) - 1);

        // Each letter alone, by the character map, in memory order reversed.
        std::vector<uint32_t> reversedMap;
        for (size_t i = text.size(); i-- > 0;)
            reversedMap.push_back(FT_Get_Char_Index(face, text[i]));
        if (text[0] == u'ח') {
            EXPECT_EQ(Indices(glyphs), reversedMap);
        } else {
            EXPECT_NE(Indices(glyphs), reversedMap) << "Arabic letters take joined forms";
        }
    }
}

// The vowel sign I of Devanagari follows its consonant in memory and is drawn before it.
TEST_F(ScriptText, DevanagariPreBaseVowelSignDrawnFirst)
{
    std::u16string text = u"कि";  // KA, VOWEL SIGN I
    std::vector<VisualGlyph> glyphs = Visual(text);
    ASSERT_EQ(glyphs.size(), 2u);
    FT_Face face = TheFont()->faces[size_t(glyphs[0].slot)].face;
    EXPECT_EQ(Indices(glyphs), HarfBuzzGlyphs(face, text));
    EXPECT_EQ(glyphs[1].index, FT_Get_Char_Index(face, u'क'));
    EXPECT_NE(glyphs[0].index, FT_Get_Char_Index(face, u'क'));
    // The ink starts left of where KA alone starts: the sign's stem stands before it.
    int withSign = 0, alone = 0;
    Drawn(text, &withSign);
    Drawn(u"क", &alone);
    EXPECT_LE(withSign, alone);
}

// A folder named in nine scripts and with an emoji: no character of any name is drawn as the
// box of a code point no font has, each script's fallback stays loaded (more than the four
// faces the service once held), and the emoji is in colour.
TEST_F(ScriptText, NineScriptsAndAnEmojiDrawNoBox)
{
    std::vector<uint16_t> box = Drawn(NoFontHasIt);
    ASSERT_NE(box, Drawn(u" "));
    const std::u16string names[] = {u"Holiday",    u"Διακοπές",  u"Отпуск",  u"חופשה",
                                    u"عطلة",       u"हिन्दी",     u"วันหยุด",   u"假期照片",
                                    u"休暇の写真", u"휴가 사진", u"🌅 sunset"};
    for (const std::u16string& name : names) {
        for (const VisualGlyph& glyph : Visual(name))
            EXPECT_NE(glyph.index, 0u) << "a missing glyph in a name";
        for (size_t i = 0; i < name.size(); i++) {
            std::u16string one = name.substr(i, 1);
            if (name[i] >= 0xD800 && name[i] <= 0xDBFF)
                one = name.substr(i++, 2);
            if (one != u" ") {
                EXPECT_NE(Drawn(one), box) << "a box for a character of a name";
            }
        }
    }
    size_t faces = TheFont()->faces.size();
    EXPECT_GT(faces, 5u);
    for (const std::u16string& name : names)
        Visual(name);
    EXPECT_EQ(TheFont()->faces.size(), faces) << "fallbacks found once are kept";

    // The sunrise is drawn in its own colours, not the black of the text.
    std::vector<uint16_t> emoji = Drawn(u"🌅");
    bool coloured = false;
    for (uint16_t pixel : emoji) {
        int red = pixel >> 11, green = (pixel >> 5) & 0x3F, blue = pixel & 0x1F;
        coloured |= red > 20 && green > 30 && blue < 16;  // the sun's orange and yellow
    }
    EXPECT_TRUE(coloured);
    int left = 0, right = 0;
    Drawn(u"🌅", &left, &right);
    EXPECT_GE(right - left, 8) << "scaled to the caption's size";
    EXPECT_LE(right - left, 16);
}

// Latin then Hebrew in one caption: the Latin left to right, then the Hebrew words from the
// right; what measuring gives is where the drawing's ink ends.
TEST_F(ScriptText, MixedLatinAndHebrewInOneLine)
{
    std::u16string text = u"Tel Aviv תל אביב";
    std::vector<int> characters;
    for (const VisualGlyph& glyph : Visual(text))
        characters.push_back(glyph.character);
    EXPECT_EQ(characters, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 14, 13, 12, 11, 10, 9}));
    int left = 0, right = 0;
    Drawn(text, &left, &right);
    int width = Width(text);
    EXPECT_GE(left, 0);
    EXPECT_LE(right, width + 1);
    EXPECT_GE(right, width - 2);
    // Broken at a narrow width the lines keep the device's rule: whole words, spaces dropped.
    TextLayout layout;
    ASSERT_TRUE(LayOutText(TheFont(), text.c_str(), int(text.size()), 69,
                           TextWordBreak | TextNoPrefix, &layout));
    ASSERT_EQ(layout.lineCount, 2);
    EXPECT_EQ(layout.lines[1].first, 12);
    EXPECT_EQ(layout.lines[0].end, 11);
    FreeTextLayout(&layout);
}

// Shaped paragraphs are kept so a page painted again shapes nothing: a kept one lays out as it
// did the first time, and however many different names pass, the font keeps a bounded number.
TEST_F(ScriptText, KeptShapingIsTheSameAndBounded)
{
    std::u16string text = u"عطلة الصيف";
    std::vector<VisualGlyph> first = Visual(text);
    ASSERT_GT(KeptParagraphCount(TheFont()), 0u);
    std::vector<VisualGlyph> again = Visual(text);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_EQ(again[i].index, first[i].index);
        EXPECT_EQ(again[i].character, first[i].character);
    }

    // Kept, then reused after a hard break: the same glyphs, at the second line's characters.
    std::u16string twoLines = u"x\n" + text;
    TextLayout layout;
    ASSERT_TRUE(LayOutText(TheFont(), twoLines.c_str(), int(twoLines.size()), 10000, TextNoPrefix,
                           &layout));
    ASSERT_EQ(layout.lineCount, 2);
    std::vector<int> order(size_t(layout.runCount));
    int runs = VisualRunOrder(layout, layout.lines[1].first, layout.lines[1].end, order.data());
    size_t next = 0;
    for (int k = 0; k < runs; k++) {
        const TextRun& run = layout.runs[order[size_t(k)]];
        for (int g = run.firstGlyph; g < run.endGlyph && next < first.size(); g++, next++) {
            EXPECT_EQ(layout.glyphs[g].index, first[next].index);
            EXPECT_EQ(layout.glyphs[g].character, first[next].character + 2);
        }
    }
    EXPECT_EQ(next, first.size());
    EXPECT_EQ(layout.characters[2].level, 1);
    FreeTextLayout(&layout);

    for (int i = 0; i < 1000; i++)
        Visual(u"שלום " + std::u16string(1, char16_t(u'א' + i % 27)) +
               std::u16string(1, char16_t(u'א' + i / 27)));
    EXPECT_LE(KeptParagraphCount(TheFont()), 256u);

    // A paragraph longer than a name or a title is shaped each time, never kept.
    size_t kept = KeptParagraphCount(TheFont());
    std::u16string longText;
    for (int i = 0; i < 30; i++)
        longText += u"חופשה בים ";
    Visual(longText);
    Visual(longText + u"x");
    EXPECT_EQ(KeptParagraphCount(TheFont()), kept);
}

// Names mixed from every script, marks, joiners, direction controls and broken surrogates, in
// boxes of every width: each line holds whole clusters and fits unless it is one cluster, the
// lines cover every character once, and nothing is drawn outside the box.
TEST_F(ScriptText, MixedNamesLayOutWhole)
{
    const char16_t pieces[][4] = {
        u"a",  u" ",      u"  ",         u"ש",          u"ع",      u"ل",         u"ا",
        u"क",  u"ि",      u"्",           u"ท",          u"ั",       u"漢",        u"ん",
        u"한", u"\u0301", u"\u200D",     u"\uFE0F",     u"\u202E", u"\u2067",    u"(",
        u"1",  u"\xDC80", u"\U0001F305", u"\U0001F3FD", u"\n",     u"\U0010FFFD"};
    uint32_t seed = 12345;
    auto Next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 300; round++) {
        std::u16string text;
        int length = int(Next(24));
        for (int i = 0; i < length; i++)
            text += pieces[Next(sizeof pieces / sizeof pieces[0])];
        int width = int(Next(80));
        TextLayout layout;
        ASSERT_TRUE(LayOutText(TheFont(), text.c_str(), int(text.size()), width,
                               TextWordBreak | TextNoPrefix, &layout));
        int covered = 0;
        for (int k = 0; k < layout.lineCount; k++) {
            const TextLine& line = layout.lines[k];
            ASSERT_GE(line.first, covered) << round;
            for (int i = covered; i < line.first; i++)
                EXPECT_TRUE(layout.characters[i].code == ' ' || layout.characters[i].code == '\n');
            covered = line.end;
            int clusters = 0;
            for (int i = line.first; i < line.end; i++)
                clusters += layout.characters[i].advance > 0;
            if (clusters > 1) {
                EXPECT_LE(line.width, width) << round;
            }
        }
        for (int i = covered; i < layout.characterCount; i++)
            EXPECT_TRUE(layout.characters[i].code == ' ' || layout.characters[i].code == '\n');
        for (int g = 0; g < layout.glyphCount; g++) {
            EXPECT_GE(layout.glyphs[g].character, 0);
            EXPECT_LT(layout.glyphs[g].character, layout.characterCount);
        }
        FreeTextLayout(&layout);

        Paint(context, White);
        Rect box = {30, 5, 30 + width, 35};
        DrawTextInRectangle(context, text.c_str(), int(text.size()), &box,
                            TextWordBreak | TextNoPrefix | TextCentre);
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 240; x++) {
                if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) {
                    ASSERT_EQ(PixelOf(context, x, y), White) << round << " " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
