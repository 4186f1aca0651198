// The background thread that makes the thumbnails of one folder list.
//
// The worker never touches the folder list: ScanFolder hands it a copy of its work, and a
// finished thumbnail reaches the list on the user-interface thread (StoreFinishedThumbnails, on
// ThumbnailReady). ThumbnailWorker.cpp tells how the two threads keep apart.
#pragma once

#include "platform/Platform.h"

#include <cstdint>

// The worker thread's start function: makes the thumbnails of the list of `generation` (as
// GenerationArgument gives it), unless a newer scan came first; returns 0. Started only by
// StartThumbnailWorker, which makes its work first.
uint32_t ThumbnailWorker(void* generation);
// A list's generation as the argument of the worker thread, and back.
inline void* GenerationArgument(uint32_t generation)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(generation));
}
inline uint32_t GenerationOfArgument(void* argument)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
}
// Starts a worker for the current list on its own thread at the lowest ordinary priority;
// never waited for (tests and benchmarks wait for the device's BackgroundThreadsRunning to
// reach 0). User-interface thread.
void StartThumbnailWorker(uint32_t generation);

// User-interface thread. Raises listGeneration by one, so every worker of the list it had gives
// up, and deletes the thumbnails they finished that were not stored yet.
void RaiseListGeneration();
// User-interface thread, on ThumbnailReady: stores the thumbnails finished for the current list
// in their entries, each with its size.
void StoreFinishedThumbnails();

#ifdef VARNOK_TEST_HOOKS
// For tests: called by a worker with each bitmap it loaded, before it looks at the generation.
// Any thread; null removes it.
void SetThumbnailLoadHook(void (*hook)(int32_t index, BitmapHandle bitmap));
#endif
