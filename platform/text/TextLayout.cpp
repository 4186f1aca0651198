// Text layout. Shaping gives each character its advance (Shaping.cpp); word breaking follows the device's text box: a line breaks at the last run of
// spaces that lets it fit, the spaces at the break are dropped, and a word longer than a whole
// line is broken between characters so that nothing is lost. Every line holds at least one
// character, so even a box narrower than one character shows all of the text.
#include "platform/text/TextLayout.h"
#include "platform/text/Font.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t Replacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

int Decode(const WideChar* text, int length, uint32_t flags, LaidCharacter* out)
{
    bool prefixes = !(flags & TextNoPrefix);
    bool underlineNext = false;
    int count = 0;
    for (int i = 0; i < length; i++) {
        uint32_t code = text[i];
        if (IsHighSurrogate(code) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
            code = Replacement;
        } else if (code == '\r') {
            if (i + 1 < length && text[i + 1] == '\n')
                i++;
            code = '\n';
        } else if (prefixes && code == '&' && !underlineNext) {
            if (i + 1 < length && text[i + 1] == '&') {
                i++;
            } else {
                underlineNext = true;
                continue;
            }
        }
        LaidCharacter& laid = out[count++];
        laid.code = code;
        laid.underline = underlineNext && code != '\n';
        laid.advance = 0;
        laid.level = 0;
        underlineNext = false;
    }
    return count;
}

// Widths stay within 32 bits however long the line is.
constexpr int64_t WidestLine = INT32_MAX / 4;

int WidthWithoutTrailingSpaces(const LaidCharacter* characters, int first, int end)
{
    while (end > first && characters[end - 1].code == ' ')
        end--;
    int64_t width = 0;
    for (int i = first; i < end && width < WidestLine; i++)
        width += characters[i].advance;
    return int(std::min(width, WidestLine));
}

// The end of the line that starts at `start`, and where the next one starts (-1: none).
void FindLineEnd(const LaidCharacter* characters, int count, int start, int lineWidth,
                 bool wordBreak, int* end, int* next)
{
    int64_t width = 0;
    int lastBreak = -1;  // first space of the last run of spaces after some word
    for (int i = start; i < count; i++) {
        const LaidCharacter& laid = characters[i];
        if (laid.code == '\n') {
            *end = i;
            *next = i + 1;
            return;
        }
        if (wordBreak && laid.code == ' ') {
            if (i > start && characters[i - 1].code != ' ')
                lastBreak = i;
        } else if (wordBreak && i > start && width + laid.advance > lineWidth) {
            int resume = i;
            if (lastBreak > start) {
                *end = lastBreak;
                resume = lastBreak;
                while (resume < count && characters[resume].code == ' ')
                    resume++;
                // A hard break right after the spaces belongs to this break.
                if (resume < count && characters[resume].code == '\n')
                    resume++;
            } else {
                *end = i;
            }
            *next = resume < count ? resume : -1;
            return;
        }
        width += laid.advance;
    }
    *end = count;
    *next = -1;
}

}  // namespace

bool LayOutText(Font* font, const WideChar* text, int length, int lineWidth, uint32_t flags,
                TextLayout* layout)
{
    *layout = {};
    if (length <= 0)
        return true;
    layout->characters =
        static_cast<LaidCharacter*>(malloc(size_t(length) * sizeof(LaidCharacter)));
    layout->lines = static_cast<TextLine*>(malloc((size_t(length) + 1) * sizeof(TextLine)));
    if (!layout->characters || !layout->lines) {
        FreeTextLayout(layout);
        return false;
    }
    int count = Decode(text, length, flags, layout->characters);
    layout->characterCount = count;
    for (int first = 0; first < count;) {
        int end = first;
        while (end < count && layout->characters[end].code != '\n')
            end++;
        if (end > first && !ShapeParagraph(font, layout, first, end)) {
            FreeTextLayout(layout);
            return false;
        }
        first = end + 1;
    }
    bool wordBreak = flags & TextWordBreak;
    int start = 0;
    while (start >= 0) {
        int end;
        int next;
        FindLineEnd(layout->characters, count, start, lineWidth, wordBreak, &end, &next);
        TextLine& line = layout->lines[layout->lineCount++];
        line.first = start;
        line.end = end;
        line.width = WidthWithoutTrailingSpaces(layout->characters, start, end);
        if (line.width > layout->widest)
            layout->widest = line.width;
        start = next;
    }
    return true;
}

void FreeTextLayout(TextLayout* layout)
{
    free(layout->characters);
    free(layout->glyphs);
    free(layout->runs);
    free(layout->lines);
    *layout = {};
}
