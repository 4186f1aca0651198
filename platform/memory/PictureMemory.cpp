// The picture memory budget, one for the whole process: the worker's thumbnails and the
// viewer's picture decode at the same time, so a budget per decode would let two decodes hold
// twice as much. Every decode counts what it is about to allocate here first (its own buffers,
// the bitmap, and what a library will allocate for it), and gives it back when it ends.
#include "platform/Platform.h"

#include <mutex>

namespace {

struct PictureMemoryState {
    std::mutex lock;
    int64_t thumbnails;  // held by thumbnail decodes
    int64_t viewer;      // held by viewer decodes
};

PictureMemoryState pictureMemory;

int64_t& HeldBy(LoadPurpose purpose)
{
    return purpose == LoadPurpose::Thumbnail ? pictureMemory.thumbnails : pictureMemory.viewer;
}

}  // namespace

bool ReservePictureMemory(int64_t bytes, LoadPurpose purpose)
{
    if (bytes < 0 || bytes > PictureMemoryBudget)
        return false;
    std::lock_guard<std::mutex> hold(pictureMemory.lock);
    int64_t total = pictureMemory.thumbnails + pictureMemory.viewer;
    if (bytes > PictureMemoryBudget - total)
        return false;
    if (purpose == LoadPurpose::Thumbnail &&
        bytes > ThumbnailMemoryShare - pictureMemory.thumbnails)
        return false;
    HeldBy(purpose) += bytes;
    return true;
}

void ReleasePictureMemory(int64_t bytes, LoadPurpose purpose)
{
    if (bytes <= 0)
        return;
    std::lock_guard<std::mutex> hold(pictureMemory.lock);
    int64_t& held = HeldBy(purpose);
    held = bytes < held ? held - bytes : 0;
}

int64_t PictureMemoryInUse(LoadPurpose purpose)
{
    std::lock_guard<std::mutex> hold(pictureMemory.lock);
    return HeldBy(purpose);
}
