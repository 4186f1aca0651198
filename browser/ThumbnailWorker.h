// The background thread that makes the thumbnails of one folder list.
//
// The worker never touches the folder list: ScanFolder hands it a copy of its work, and a
// finished thumbnail reaches the list on the user-interface thread (StoreFinishedThumbnails, on
// ThumbnailReady). ThumbnailWorker.cpp tells how the two threads keep apart.
#pragma once

#include "platform/Platform.h"

#include <cstdint>

// Test seam, not called by the program (the scan uses StartThumbnailWorker): makes the
// thumbnails of the current list, which must still be of `generation`, on the calling thread,
// the worker's whole work run in place. User-interface thread (the work is copied from the list
// first).
uint32_t ThumbnailWorker(uint32_t generation);
// Starts a worker for the current list on its own thread at the lowest ordinary priority;
// never waited for. User-interface thread.
void StartThumbnailWorker(uint32_t generation);

// User-interface thread. Raises listGeneration by one, so every worker of the list it had gives
// up, and deletes the thumbnails they finished that were not stored yet.
void RaiseListGeneration();
// User-interface thread, on ThumbnailReady: stores the thumbnails finished for the current list
// in their entries, each with its size.
void StoreFinishedThumbnails();

// For tests: waits until every worker started has ended (the program never waits for one).
void WaitForThumbnailWorkers();
// For tests: called by a worker with each bitmap it loaded, before it looks at the generation.
void SetThumbnailLoadHook(void (*hook)(int32_t index, BitmapHandle bitmap));
