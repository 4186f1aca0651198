// What the browser page's drawing and input share about scrolling: the knob's place on its
// track and the one-row moves.
#pragma once

#include "app/AppState.h"

// The knob runs in the button column from just below the close and up buttons down to just
// above the down button.
constexpr int KnobTrackTop = 2 * ButtonSize;  // the knob's top at offset 0
constexpr int KnobSize = ButtonSize;
// The knob's largest offset for a client area `height` high: H - 80.
constexpr int KnobTravel(int height)
{
    return height - KnobTrackTop - ButtonSize - KnobSize;
}

// Offset of the knob's top below KnobTrackTop for a given first tile, from 0 to KnobTravel.
// Only meaningful while the list has more entries than fit on a page.
int KnobOffset(int firstTile);

// One row up or down, then a repaint without erasing. The callers test whether the move is
// allowed.
void ScrollRowUp();
void ScrollRowDown();

// Whether the list may move one row down: the last page may start up to columns - 1 entries
// past entryCount - tilesPerPage, never further.
bool CanScrollDown();
