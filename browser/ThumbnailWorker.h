// The background thread that makes the thumbnails of one folder list.
#pragma once

#include <cstdint>

uint32_t ThumbnailWorker(uint32_t generation);
// Starts a worker for the current list on its own thread; never waited for.
void StartThumbnailWorker(uint32_t generation);
