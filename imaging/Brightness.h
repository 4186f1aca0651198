// Brightness: the 256-entry curve and the recolouring of the JPEG picture on the viewer page.
#pragma once

#include "platform/Platform.h"

// Brightness levels: the neutral one leaves the picture as decoded; the viewer's keys step
// between the lowest and the highest.
constexpr int NeutralBrightness = 100;
constexpr int BrightnessStep = 5;
constexpr int LowestBrightness = 0;
constexpr int HighestBrightness = 200;

void ApplyBrightness(int level);

// The bitmap the published pixels belong to is gone (deleted, or its decode failed): from now
// on brightness writes nowhere until the next full-picture JPEG decode publishes again.
void ForgetPublishedPicture();

// Called by the JPEG pipeline before a full-picture decode converts: forgets the published
// picture and allocates the new untouched copy of pixelCount pixels, which the conversion
// writes alongside the bitmap. Null when memory is short (the old copy is gone all the same).
uint16_t* PrepareBaseCopy(int32_t pixelCount);

// Called by the JPEG pipeline at the end of a full-picture decode: frees the previous untouched
// copy, keeps a new one of the bitmap's pixels (the prepared copy, which must hold them by now,
// when it has that size) and points the recolouring at the bitmap. A bitmap of none publishes
// an empty picture. False when the copy cannot be allocated; nothing is published then.
bool PublishPicture(BitmapHandle bitmap, uint16_t* pixels, int32_t pixelCount);

// A picture decoded ahead becomes the shown one: forgets the published picture and points the
// recolouring at `bitmap`'s pixels, with `copy` (large memory, now the brightness state's) as
// the untouched copy. User-interface thread.
void AdoptPicture(BitmapHandle bitmap, uint16_t* pixels, int32_t pixelCount, uint16_t* copy);

// The curve for a level, as ApplyBrightness builds it into brightnessTable.
void BuildBrightnessTable(int level, uint8_t table[256]);
