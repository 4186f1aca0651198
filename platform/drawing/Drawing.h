// What the drawing files of platform/ share beyond Internal.h: making and finding bitmaps,
// contexts and fonts, the lock that keeps selection and deletion of drawing objects apart, and
// showing the screen after a drawing operation on it.
#pragma once

#include "platform/Internal.h"

#include <mutex>

// Held while a drawing object is selected, unselected, described or deleted, so a bitmap or font
// deleted on one thread can never be one that a context still draws from.
extern std::mutex drawingObjectLock;

// A zeroed bitmap of width x height with rows of rowPixels pixels, top row first or bottom-up
// (not cleared when `cleared` is false: its caller writes every word). Null when a side is not
// positive, the size is absurd or memory is short.
Bitmap* NewBitmap(int width, int height, int rowPixels, bool bottomUp, bool cleared = true);
void FreeBitmap(Bitmap* bitmap);
// The handle of a new bitmap, freeing the bitmap when the table is full.
BitmapHandle HandleForBitmap(Bitmap* bitmap);

DrawingContext* ContextOf(ContextHandle context);

// Shows the framebuffer at once after drawing on the screen context (window none).
void ShowIfScreen(const DrawingContext* context);

// Fonts (text/): a font's selection count and its end.
void CountFontSelection(FontHandle font, int change);  // drawingObjectLock held
bool FontIsSelected(FontHandle font);                  // drawingObjectLock held
void FreeFont(Font* font);
// The font a context draws with: its selected one, or the device's default font.
Font* FontOfContext(const DrawingContext* context);
