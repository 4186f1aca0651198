// Neighbours decoded ahead: while a picture is shown, the next one (then the previous, but not
// in a running slideshow) is decoded on a thread of the lowest priority, so a step to it shows
// a finished picture. User-interface thread, except where a call says otherwise.
#pragma once

#include "imaging/PictureRecord.h"

// Asks for the neighbours of the picture at `index` under the current fit mode and slideshow
// state; a neighbour already asked for is kept, every other preload dropped. Does nothing with
// --no-preload.
void SchedulePreloads(int index);
// Takes the preload of entry `index` at `path` if it was made under the current fit mode and the
// file is still the one decoded (size and modification time); one still decoding is waited for.
// False when there is none: the caller decodes as before. The record is the caller's.
bool TakePreload(int index, const WideChar* path, PictureRecord* record);
// Drops every preload; a decode running ends unwanted. True when one was held or running.
bool DropPreloads();
// Waits until the preload thread has ended (dropping nothing).
void WaitForPreloads();
#ifdef VARNOK_TEST_HOOKS
// Preloads held finished now, for tests and benchmarks (their builds only).
int HeldPreloadCount();
#endif
// True while the decode of `context` (the preload thread's) is still wanted: the check a
// decoder consults to give up. Any thread.
bool PreloadDecodeWanted(void* context);
