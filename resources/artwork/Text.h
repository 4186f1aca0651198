// Text for the artwork: FreeType glyphs of a fontconfig family, laid over a canvas.
#pragma once

#include "resources/artwork/Canvas.h"

struct TextFace;  // an opened font at one pixel size

// Opens the font fontconfig picks for `pattern` (for example "Liberation Sans:bold") at
// `pixelSize`. Null when FreeType cannot open it.
TextFace* OpenTextFace(const char* pattern, int pixelSize);
void CloseTextFace(TextFace* face);
// Gives back what fontconfig keeps between calls; no text can be drawn after it.
void CloseTextLibrary();

// Advance width of a UTF-8 (ASCII in practice) string, in pixels, with kerning.
int TextWidth(TextFace* face, const char* text);
// Draws `text` with its baseline at y = baseline, starting at x = left.
void DrawText(Canvas& canvas, TextFace* face, const char* text, int left, int baseline,
              const Paint& paint);
// Draws `text` centred on x = centreX.
void DrawCentredText(Canvas& canvas, TextFace* face, const char* text, int centreX, int baseline,
                     const Paint& paint);
