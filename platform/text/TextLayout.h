// Laying out a text box: the code units decoded into characters, shaped into glyphs in runs of
// one face, direction and script, then broken into lines.
#pragma once

#include "platform/drawing/Drawing.h"

struct Glyph;

struct LaidCharacter {
    uint32_t code;   // a code point; '\n' for a hard line break
    int advance;     // pixels: its cluster's advance on its first character, 0 on the others
    bool underline;  // marked by a prefix '&'
    uint8_t level;   // bidirectional embedding level: odd is right to left
};

// A glyph of a run, in the order it is drawn within the run (left to right).
struct LaidGlyph {
    int slot;               // the face of the font (Font.h)
    uint32_t index;         // the glyph in that face
    int offsetX;            // pixels right of the pen
    int offsetY;            // pixels above the baseline
    int advance;            // pixels
    int character;          // the first character of its cluster
    const Glyph* rendered;  // kept with the font (Font.h)
};

// Characters [first, end) of one face, script and embedding level, and their glyphs.
struct TextRun {
    int first;
    int end;
    int firstGlyph;
    int endGlyph;
    uint8_t level;
};

struct TextLine {
    int first;  // characters [first, end) are drawn
    int end;
    int width;  // without the spaces at its end
};

struct TextLayout {
    LaidCharacter* characters;
    int characterCount;
    LaidGlyph* glyphs;
    int glyphCount;
    int glyphCapacity;
    TextRun* runs;  // in the characters' order
    int runCount;
    int runCapacity;
    TextLine* lines;
    int lineCount;
    int widest;
};

// Decodes `length` code units (surrogate pairs joined; any unpaired surrogate, such as the escape
// units of undecodable name bytes, becomes U+FFFD; "\r\n", "\r" and "\n" become one break;
// without TextNoPrefix "&x" underlines x and "&&" is "&"), shapes them and breaks them into
// lines no wider than `lineWidth` when TextWordBreak is set. False when memory is short.
bool LayOutText(Font* font, const WideChar* text, int length, int lineWidth, uint32_t flags,
                TextLayout* layout);
void FreeTextLayout(TextLayout* layout);

// Shapes the characters [first, end) of the layout, one paragraph without a break: their
// embedding levels (the direction of the first strong character), fallback faces, runs and
// glyphs, and each character's advance. False when memory is short.
bool ShapeParagraph(Font* font, TextLayout* layout, int first, int end);

// The runs of a line's characters [first, end) in the order they are drawn, left to right
// (runs cut by the line count as a whole). Gives the count; `order` has room for runCount.
int VisualRunOrder(const TextLayout& layout, int first, int end, int* order);
