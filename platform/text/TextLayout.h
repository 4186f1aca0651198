// Laying out a text box: the code units decoded into characters, then broken into lines.
#pragma once

#include "platform/drawing/Drawing.h"

struct LaidCharacter {
    uint32_t code;   // a code point; '\n' for a hard line break
    int advance;     // pixels
    bool underline;  // marked by a prefix '&'
};

struct TextLine {
    int first;  // characters [first, end) are drawn
    int end;
    int width;  // without the spaces at its end
};

struct TextLayout {
    LaidCharacter* characters;
    int characterCount;
    TextLine* lines;
    int lineCount;
    int widest;
};

// Decodes `length` code units (surrogate pairs joined; any unpaired surrogate, such as the escape
// units of undecodable name bytes, becomes U+FFFD; "\r\n", "\r" and "\n" become one break;
// without TextNoPrefix "&x" underlines x and "&&" is "&") and breaks them into lines no wider
// than `lineWidth` when TextWordBreak is set. False when memory is short.
bool LayOutText(Font* font, const WideChar* text, int length, int lineWidth, uint32_t flags,
                TextLayout* layout);
void FreeTextLayout(TextLayout* layout);
