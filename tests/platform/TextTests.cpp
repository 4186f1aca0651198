// The text box with the program's font (Arial, cell height 12, as fontconfig resolves it):
// measuring, word breaking, centring, clipping, backgrounds and the characters that cannot be
// shown. Widths are compared with widths of the same font, not with figures of one font file.
#include "TestDrawing.h"
#include "platform/text/TextLayout.h"

#include <string>

namespace {

constexpr uint16_t White = 0xFFFF;

FontHandle MakeFont(int height, int weight = 400)
{
    FontDescription description = {};
    description.height = height;
    description.weight = weight;
    description.characterSet = 1;
    description.pitchAndFamily = 0x20;
    const char16_t face[] = u"Arial";
    for (int i = 0; face[i]; i++)
        description.faceName[i] = face[i];
    return CreateFontFrom(&description);
}

class Text : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        font = MakeFont(12);
        ASSERT_NE(font, NoHandle);
        context = MemoryWith(240, 120);
        Paint(context, White);
        SelectIntoContext(context, font);
        SetTextColour(context, 0x000000);
        SetBackgroundMode(context, BackgroundTransparent);
    }

    // Width of one line of text, measured with a box too wide to break it.
    int Width(const std::u16string& text, uint32_t flags = TextNoPrefix)
    {
        Rect rect = {10, 0, 10000, 100};
        DrawTextInRectangle(context, text.c_str(), -1, &rect, flags | TextMeasureOnly);
        return rect.right - 10;
    }

    // Measures in a box `width` wide; returns the height and gives the bounding rectangle.
    int Measure(const std::u16string& text, int width, Rect* out)
    {
        *out = {0, 30, width, 130};
        return DrawTextInRectangle(context, text.c_str(), int(text.size()), out,
                                   TextMeasureOnly | TextWordBreak | TextNoPrefix);
    }

    // The lines the layout makes of a text, as strings.
    std::vector<std::u16string> Lines(const std::u16string& text, int width)
    {
        DrawingContext* found = ContextOf(context);
        TextLayout layout;
        EXPECT_TRUE(LayOutText(FontOfContext(found), text.c_str(), int(text.size()), width,
                               TextWordBreak | TextNoPrefix, &layout));
        std::vector<std::u16string> lines;
        for (int k = 0; k < layout.lineCount; k++) {
            std::u16string line;
            for (int i = layout.lines[k].first; i < layout.lines[k].end; i++)
                line += char16_t(layout.characters[i].code);
            lines.push_back(line);
        }
        FreeTextLayout(&layout);
        return lines;
    }

    // Inked pixels (not white) of the context's rows [top, bottom), as one string of '#' and '.'.
    std::string Ink(int left, int top, int right, int bottom)
    {
        std::string ink;
        for (int y = top; y < bottom; y++)
            for (int x = left; x < right; x++)
                ink += PixelOf(context, x, y) == White ? '.' : '#';
        return ink;
    }

    FontHandle font;
    ContextHandle context;
};

TEST_F(Text, MeasuresOneLineAtTheCellHeight)
{
    int holiday = Width(u"Holiday"), space = Width(u"a a") - 2 * Width(u"a");
    int pictures = Width(u"pictures");
    EXPECT_EQ(Width(u"   "), 0);  // spaces at the end of a line take no width
    EXPECT_EQ(Width(u"Holiday pictures"), holiday + space + pictures);
    EXPECT_GT(holiday, 25);  // about 36 pixels in a 12-pixel sans-serif face
    EXPECT_LT(holiday, 50);
    Rect rect;
    EXPECT_EQ(Measure(u"Holiday pictures", 200, &rect), 12);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 30);
    EXPECT_EQ(rect.right, holiday + space + pictures);
    EXPECT_EQ(rect.bottom, 42);
    // Nothing was drawn by measuring.
    EXPECT_EQ(Ink(0, 0, 240, 120).find('#'), std::string::npos);

    FontHandle big = MakeFont(24);
    ASSERT_NE(big, NoHandle);
    SelectIntoContext(context, big);
    EXPECT_EQ(Measure(u"Holiday", 200, &rect), 24);
    EXPECT_GT(rect.right, 2 * holiday - 4);
    FontHandle bold = MakeFont(12, 700);
    SelectIntoContext(context, bold);
    EXPECT_GT(Width(u"Holiday pictures"), holiday + space + pictures);
    SelectIntoContext(context, font);
    EXPECT_TRUE(DeleteDrawingObject(big));
    EXPECT_FALSE(DeleteDrawingObject(font));  // still selected
}

// The caption box is 69 pixels wide: a two-word label wider than that breaks between the words,
// the space at the break is dropped, and a word longer than a line is broken between characters.
TEST_F(Text, WordBreakAtTheCaptionWidth)
{
    std::u16string label = u"Holiday pictures";
    ASSERT_GT(Width(label), 69);
    Rect rect;
    EXPECT_EQ(Measure(label, 69, &rect), 24);
    EXPECT_EQ(rect.right, std::max(Width(u"Holiday"), Width(u"pictures")));
    EXPECT_EQ(rect.bottom, 30 + 24);
    EXPECT_EQ(Lines(label, 69), (std::vector<std::u16string>{u"Holiday", u"pictures"}));
    EXPECT_EQ(Lines(u"a  b", 1000), (std::vector<std::u16string>{u"a  b"}));

    std::u16string word = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    std::vector<std::u16string> pieces = Lines(u"x " + word, 69);
    ASSERT_GE(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], u"x");
    std::u16string joined;
    for (size_t k = 1; k < pieces.size(); k++) {
        EXPECT_LE(Width(pieces[k]), 69) << k;
        if (k + 1 < pieces.size()) {  // each full piece would overflow with one more character
            EXPECT_GT(Width(pieces[k] + pieces[k + 1][0]), 69) << k;
        }
        joined += pieces[k];
    }
    EXPECT_EQ(joined, word);
    EXPECT_EQ(Measure(u"x " + word, 69, &rect), int(pieces.size()) * 12);
    EXPECT_LE(rect.right, 69);

    // A box narrower than one character still shows every character, one a line.
    EXPECT_EQ(Lines(u"abc", 0), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    // Hard breaks start new lines.
    EXPECT_EQ(Lines(u"ab\r\ncd\nef", 1000), (std::vector<std::u16string>{u"ab", u"cd", u"ef"}));
    EXPECT_EQ(Measure(u"", 69, &rect), 0);
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 30);
}

// Centred text is the left-aligned text moved by half the spare width, truncated.
TEST_F(Text, CentringMovesTheLineByHalfTheSpareWidth)
{
    std::u16string label = u"Tree";
    int width = Width(label);
    Rect left = {0, 0, 69, 40};
    DrawTextInRectangle(context, label.c_str(), -1, &left, TextWordBreak | TextNoPrefix);
    std::string leftInk = Ink(0, 0, 69, 20);
    Paint(context, White);
    Rect centred = {0, 0, 69, 40};
    EXPECT_EQ(DrawTextInRectangle(context, label.c_str(), -1, &centred,
                                  TextCentre | TextWordBreak | TextNoPrefix),
              12);
    int shift = (69 - width) / 2;
    ASSERT_GT(shift, 0);
    EXPECT_NE(leftInk.find('#'), std::string::npos);
    EXPECT_EQ(Ink(shift, 0, 69 + shift, 20), leftInk);
    EXPECT_EQ(Ink(0, 0, shift, 20).find('#'), std::string::npos);

    // Centring vertically moves a single line down by half the spare height.
    Paint(context, White);
    Rect box = {0, 0, 69, 16};
    EXPECT_EQ(DrawTextInRectangle(context, label.c_str(), -1, &box, TextCentreVertically), 14);
    EXPECT_EQ(Ink(0, 2, 69, 22), leftInk);
}

TEST_F(Text, DrawingIsClippedToTheRectangle)
{
    std::u16string text = u"Wide words WWWW gjpqy that run over";
    Paint(context, White);
    Rect rect = {20, 30, 60, 45};
    DrawTextInRectangle(context, text.c_str(), -1, &rect, TextWordBreak | TextNoPrefix);
    bool inside = false;
    for (int y = 0; y < 120; y++) {
        for (int x = 0; x < 240; x++) {
            bool inRect = x >= 20 && x < 60 && y >= 30 && y < 45;
            if (!inRect) {
                ASSERT_EQ(PixelOf(context, x, y), White) << x << "," << y;
            }
            if (inRect && PixelOf(context, x, y) != White)
                inside = true;
        }
    }
    EXPECT_TRUE(inside);
    // Partly off the bitmap: nothing is written outside it (the bitmap is 240 x 120).
    Rect off = {200, 110, 400, 200};
    DrawTextInRectangle(context, text.c_str(), -1, &off, TextWordBreak | TextNoPrefix);
    Rect before = {-50, -5, 30, 8};
    DrawTextInRectangle(context, text.c_str(), -1, &before, TextNoPrefix);
}

TEST_F(Text, OpaqueBackgroundIsWhiteBehindTheTextOnly)
{
    Paint(context, 0x0000);
    SetTextColour(context, 0x0000FF);
    EXPECT_EQ(SetBackgroundMode(context, BackgroundOpaque), BackgroundTransparent);
    Rect rect = {0, 0, 200, 30};
    std::u16string text = u"Tree";
    DrawTextInRectangle(context, text.c_str(), -1, &rect, TextNoPrefix);
    int width = Width(text);
    EXPECT_EQ(PixelOf(context, 0, 0), White);  // background over the box
    EXPECT_EQ(PixelOf(context, width - 1, 11), White);
    EXPECT_EQ(PixelOf(context, width + 1, 0), 0x0000);  // nothing beyond the text
    EXPECT_EQ(PixelOf(context, 0, 12), 0x0000);         // nothing below the line
    // Anti-aliased red: full red, green and blue well below white.
    bool red = false;
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < width; x++) {
            uint16_t pixel = PixelOf(context, x, y);
            red |= pixel >> 11 == 31 && ((pixel >> 5) & 63) < 16 && (pixel & 31) < 8;
        }
    }
    EXPECT_TRUE(red);
}

// Escape code units of undecodable name bytes and unpaired surrogates look like U+FFFD; a
// surrogate pair is one character.
TEST_F(Text, UnshowableCodeUnitsAreDrawnAsReplacementCharacters)
{
    auto Drawn = [&](const std::u16string& text) {
        Paint(context, White);
        Rect rect = {0, 0, 100, 20};
        DrawTextInRectangle(context, text.c_str(), int(text.size()), &rect, TextNoPrefix);
        return Ink(0, 0, 100, 20);
    };
    std::string replacement = Drawn(u"a\uFFFDb");
    EXPECT_NE(replacement, Drawn(u"ab"));
    for (std::u16string odd : {u"a\xDC80"
                               u"b",
                               u"a\xDCFF"
                               u"b",
                               u"a\xD800"
                               u"b",
                               u"a\xDFFF"
                               u"b"})
        EXPECT_EQ(Drawn(odd), replacement);
    EXPECT_EQ(Width(u"\xDC80\xDC81"), 2 * Width(u"\uFFFD"));

    DrawingContext* found = ContextOf(context);
    std::u16string pair = u"x\U0001F600y\xD83D";
    TextLayout layout;
    ASSERT_TRUE(LayOutText(FontOfContext(found), pair.c_str(), int(pair.size()), 1000, 0, &layout));
    ASSERT_EQ(layout.characterCount, 4);
    EXPECT_EQ(layout.characters[1].code, 0x1F600u);
    EXPECT_EQ(layout.characters[3].code, 0xFFFDu);
    FreeTextLayout(&layout);
}

// Without TextNoPrefix "&x" underlines x and "&&" is one '&'.
TEST_F(Text, PrefixCharacters)
{
    EXPECT_EQ(Width(u"&File", 0), Width(u"File"));
    EXPECT_EQ(Width(u"A&&B", 0), Width(u"A&B"));
    EXPECT_EQ(Width(u"A&&B"), Width(u"A&&B", TextNoPrefix));
    EXPECT_GT(Width(u"&File"), Width(u"File"));
    Rect rect = {0, 0, 100, 20};
    DrawTextInRectangle(context, u"&File", -1, &rect, 0);
    std::string underlined = Ink(0, 0, 100, 20);
    Paint(context, White);
    DrawTextInRectangle(context, u"File", -1, &rect, 0);
    EXPECT_NE(Ink(0, 0, 100, 20), underlined);
}

TEST_F(Text, RefusesWhatCannotBeDrawn)
{
    Rect rect = {0, 0, 100, 20};
    EXPECT_EQ(DrawTextInRectangle(NoHandle, u"a", -1, &rect, 0), 0);
    EXPECT_EQ(DrawTextInRectangle(context, nullptr, -1, &rect, 0), 0);
    EXPECT_EQ(DrawTextInRectangle(context, u"a", -1, nullptr, 0), 0);
    EXPECT_EQ(CreateFontFrom(nullptr), NoHandle);
    // Only the first `length` characters count.
    Rect box = {10, 0, 10000, 100};
    DrawTextInRectangle(context, u"abcdef", 2, &box, TextMeasureOnly | TextNoPrefix);
    EXPECT_EQ(box.right - 10, Width(u"ab"));
}

}  // namespace

namespace {

// Extreme rectangles and long texts neither overflow nor write outside the bitmap.
TEST_F(Text, ExtremeRectanglesAndLongTexts)
{
    std::u16string longText(200000, u'W');
    Rect huge = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    EXPECT_EQ(DrawTextInRectangle(context, longText.c_str(), -1, &huge, TextCentre), 12);
    // Centred vertically, the result reaches from the box's top to the line's bottom.
    EXPECT_GT(DrawTextInRectangle(context, longText.c_str(), -1, &huge, TextCentreVertically), 12);
    Rect wrapped = {0, 0, 240, INT32_MAX};
    EXPECT_GT(DrawTextInRectangle(context, longText.c_str(), -1, &wrapped, TextWordBreak),
              12 * 100);
    Rect measured = {INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX};
    EXPECT_EQ(DrawTextInRectangle(context, longText.c_str(), -1, &measured, TextMeasureOnly), 12);
    EXPECT_EQ(measured.right, INT32_MAX);
    EXPECT_EQ(measured.bottom, INT32_MAX);
}

}  // namespace
