// What the browser page's drawing and input share about scrolling: the knob's place on its
// track and the one-row moves.
#pragma once

// Offset of the knob's top below y = 40 for a given first tile, from 0 to H - 80. Only
// meaningful while the list has more entries than fit on a page.
int KnobOffset(int firstTile);

// One row up or down, then a repaint without erasing. The callers test whether the move is
// allowed.
void ScrollRowUp();
void ScrollRowDown();

// Whether the list may move one row down: the last page may start up to columns - 1 entries
// past entryCount - tilesPerPage, never further.
bool CanScrollDown();
