// The thumbnail worker: loads the small picture files of one folder list as thumbnails, at low
// priority, and tells the main window of each one with ThumbnailReady.
//
// How the worker and the user-interface thread keep apart:
// - Its work is a private copy made on the user-interface thread before the thread starts:
//   the generation, the main window, and for each image entry below the size limit its index
//   and full path. The worker never reads an entry, entryCount or currentFolder, so a scan may
//   rewrite and free them at any time. The thread is handed the generation alone and takes the
//   work of its list from `pendingWork` under `handOverLock`; a newer scan frees the work of a
//   list whose worker has not taken it yet, and that worker then ends at once.
// - A finished thumbnail is not written into the list by the worker. Under `handOverLock` it
//   compares the generation and, if it still matches, puts the bitmap with its size in
//   `finished`; otherwise it deletes the bitmap and ends. Then it posts ThumbnailReady (index,
//   0). On that message the user-interface thread stores the finished thumbnails of the current
//   generation in their entries, the size before the handle. So every field of the list is
//   written on the user-interface thread only, and a paint never meets a half-stored thumbnail.
// - The user-interface thread raises listGeneration under the same lock, and takes every
//   finished thumbnail of the old list out of `finished` to delete it. A bitmap is therefore
//   always owned by exactly one of: the worker (which deletes it when its list is gone),
//   `finished` (deleted when the list is cleared), or an entry (deleted by ClearFolderList).
//   None is deleted twice, none is lost, and none made for an old list lands in a new one.
// - The lock is held only for these few stores, never while a file is opened or decoded.
// - Thumbnail loads leave isJpeg, basePixels and the other viewer state alone (LoadImageFile
//   and the JPEG decode change them only for full pictures), so brightness never reads a
//   thumbnail's state.
#include "browser/ThumbnailWorker.h"

#include "app/AppState.h"
#include "imaging/ImageLoad.h"

#include <atomic>
#include <mutex>

namespace {

struct ThumbnailJob {
    int32_t index;
    uint32_t pathStart;  // into the work's paths
};

struct ThumbnailWork {
    uint32_t generation;
    WindowHandle window;
    int32_t jobCount;
    ThumbnailJob* jobs;
    WideChar* paths;
};

struct FinishedThumbnail {
    uint32_t generation;
    int32_t index;
    BitmapHandle bitmap;
    int32_t width;
    int32_t height;
};

// What the workers and the user-interface thread share, besides the list's generation.
struct WorkerState {
    std::mutex handOverLock;
    // Finished thumbnails not stored yet, all of the current generation: at most one per entry.
    FinishedThumbnail finished[FolderListCapacity];  // under handOverLock
    int finishedCount = 0;                           // under handOverLock
    ThumbnailWork* pendingWork = nullptr;            // the newest list's, until its worker takes it

#ifdef VARNOK_TEST_HOOKS
    std::atomic<void (*)(int32_t, BitmapHandle)> loadHook{nullptr};
#endif
};
WorkerState workers;

// Files from the limit on keep the placeholder (GetThumbnailFileLimit, 0: none).
bool WantsThumbnail(const FolderEntry& entry, int64_t limit)
{
    return entry.kind == ImageFile && (limit == 0 || entry.fileSize < limit);
}

// The full path of an entry; false when it does not fit its buffer.
bool FullPath(const FolderEntry& entry, WideChar (&path)[PathCapacity], int* length)
{
    *length = FormatWide(path, PathCapacity, u"%s\\%s", appState.currentFolder, entry.fileName);
    return *length >= 0;
}

// The work for the current list, in list order. User-interface thread. Null when memory is
// short: the list then gets no thumbnails.
ThumbnailWork* MakeWork(uint32_t generation)
{
    const FolderList& list = appState.folderList;
    WideChar path[PathCapacity];
    int length = 0;
    size_t jobCount = 0;
    size_t pathUnits = 0;
    int64_t limit = GetThumbnailFileLimit();
    for (int32_t i = 0; i < list.entryCount; i++) {
        if (WantsThumbnail(list.entries[i], limit) && FullPath(list.entries[i], path, &length)) {
            jobCount++;
            pathUnits += static_cast<size_t>(length) + 1;
        }
    }
    size_t bytes =
        sizeof(ThumbnailWork) + jobCount * sizeof(ThumbnailJob) + pathUnits * sizeof(WideChar);
    ThumbnailWork* work = static_cast<ThumbnailWork*>(AllocateMemory(bytes));
    if (!work)
        return nullptr;
    work->generation = generation;
    work->window = appState.mainWindow;
    work->jobCount = 0;
    work->jobs = reinterpret_cast<ThumbnailJob*>(work + 1);
    work->paths = reinterpret_cast<WideChar*>(work->jobs + jobCount);
    uint32_t pathStart = 0;
    for (int32_t i = 0; i < list.entryCount; i++) {
        if (!WantsThumbnail(list.entries[i], limit) || !FullPath(list.entries[i], path, &length))
            continue;
        work->jobs[work->jobCount++] = ThumbnailJob{i, pathStart};
        CopyWide(work->paths + pathStart, path);
        pathStart += static_cast<uint32_t>(length) + 1;
    }
    return work;
}

bool StillCurrent(uint32_t generation)
{
    std::lock_guard<std::mutex> hold(workers.handOverLock);
    return appState.folderList.listGeneration == generation;
}

// Hands a finished thumbnail over if its list is still the current one, as one step with
// respect to RaiseListGeneration. False (and the bitmap is the caller's) when it is not.
bool HandOver(uint32_t generation, int32_t index, BitmapHandle bitmap, int32_t width,
              int32_t height)
{
    std::lock_guard<std::mutex> hold(workers.handOverLock);
    if (appState.folderList.listGeneration != generation ||
        workers.finishedCount >= FolderListCapacity)
        return false;
    workers.finished[workers.finishedCount++] =
        FinishedThumbnail{generation, index, bitmap, width, height};
    return true;
}

// The work of `generation`'s list, taken out of pendingWork; null when a newer scan freed it.
ThumbnailWork* TakeWork(uint32_t generation)
{
    std::lock_guard<std::mutex> hold(workers.handOverLock);
    ThumbnailWork* work = workers.pendingWork;
    if (!work || work->generation != generation)
        return nullptr;
    workers.pendingWork = nullptr;
    return work;
}

// The decode's own look at the generation: a worker whose list is gone gives up inside the
// decode, not only between files.
bool DecodeForCurrentList(void* generation)
{
    return StillCurrent(*static_cast<uint32_t*>(generation));
}

void RunWork(ThumbnailWork* work)
{
    uint32_t generation = work->generation;
    SetDecodeWantedCheck(DecodeForCurrentList, &generation);
    // The generation is looked at before each load too, so an old worker stops soon even in a
    // folder of pictures that cannot be loaded.
    for (int32_t j = 0; j < work->jobCount && StillCurrent(generation); j++) {
        const ThumbnailJob& job = work->jobs[j];
        BitmapHandle bitmap =
            LoadImageFile(NoHandle, work->paths + job.pathStart, LoadPurpose::Thumbnail,
                          FitWholeSteps);  // a thumbnail load does not read the fit mode
        if (bitmap == NoHandle)
            continue;  // cannot be loaded: the tile keeps its placeholder
#ifdef VARNOK_TEST_HOOKS
        if (auto hook = workers.loadHook.load())
            hook(job.index, bitmap);
#endif
        BitmapDescription description = {};
        bool described = GetObjectDescription(bitmap, sizeof description, &description) != 0;
        if (!described ||
            !HandOver(generation, job.index, bitmap, description.width, description.height)) {
            DeleteDrawingObject(bitmap);
            if (!described)
                continue;
            break;  // a newer scan: nothing stored, nothing posted
        }
        PostWindowMessage(work->window, ThumbnailReady, static_cast<uint32_t>(job.index), 0);
    }
    SetDecodeWantedCheck(nullptr, nullptr);
    FreeMemory(work);
}

}  // namespace

uint32_t ThumbnailWorker(void* generation)
{
    SetThreadPriorityOf(CurrentThreadPseudoHandle, ThreadPriorityLowest);
    // A worker whose list is gone ends at once: RunWork looks at the generation before each
    // load, the first one too, and frees the work.
    if (ThumbnailWork* work = TakeWork(GenerationOfArgument(generation)))
        RunWork(work);
    return 0;
}

void StartThumbnailWorker(uint32_t generation)
{
    ThumbnailWork* work = MakeWork(generation);
    if (!work)
        return;
    {
        std::lock_guard<std::mutex> hold(workers.handOverLock);
        FreeMemory(workers.pendingWork);  // an older list's, its worker not started yet
        workers.pendingWork = work;
    }
    ThreadHandle thread =
        StartThread(nullptr, 0, ThumbnailWorker, GenerationArgument(generation), 0, nullptr);
    if (thread == NoHandle) {
        FreeMemory(TakeWork(generation));
        return;
    }
    CloseThreadHandle(thread);  // nothing waits for it or stops it
}

void RaiseListGeneration()
{
    std::lock_guard<std::mutex> hold(workers.handOverLock);
    appState.folderList.listGeneration++;
    for (int i = 0; i < workers.finishedCount; i++)
        DeleteDrawingObject(workers.finished[i].bitmap);
    workers.finishedCount = 0;
}

void StoreFinishedThumbnails()
{
    std::lock_guard<std::mutex> hold(workers.handOverLock);
    FolderList& list = appState.folderList;
    for (int i = 0; i < workers.finishedCount; i++) {
        const FinishedThumbnail& thumbnail = workers.finished[i];
        bool fits = thumbnail.generation == list.listGeneration && thumbnail.index >= 0 &&
                    thumbnail.index < list.entryCount &&
                    list.entries[thumbnail.index].kind == ImageFile &&
                    list.entries[thumbnail.index].thumbnail == NoHandle;
        if (!fits) {
            DeleteDrawingObject(thumbnail.bitmap);
            continue;
        }
        FolderEntry& entry = list.entries[thumbnail.index];
        entry.thumbWidth = thumbnail.width;
        entry.thumbHeight = thumbnail.height;
        entry.thumbnail = thumbnail.bitmap;
    }
    workers.finishedCount = 0;
}

#ifdef VARNOK_TEST_HOOKS
void SetThumbnailLoadHook(void (*hook)(int32_t index, BitmapHandle bitmap))
{
    workers.loadHook.store(hook);
}
#endif
