// Neighbours decoded ahead (Preload.h).
//
// How the preload thread and the user-interface thread keep apart:
// - Every field of a slot but its ticket is read and written under `lock` only. The
//   user-interface thread fills a slot's request (entry, path, fit mode) and gives it a new
//   ticket; the thread takes the first queued slot in decode order, copies the request, marks
//   it decoding and decodes with no lock held. It never reads appState.
// - A finished decode is stored in its slot only if the slot still has the ticket the decode
//   started with; otherwise the thread frees it. So a record belongs to the thread while it
//   decodes, to its slot while it is ready, and to the caller of TakePreload once taken.
// - Dropping a slot gives it a new ticket, which makes the decode running for it unwanted.
// - The thread runs while there is something queued and then ends, so the headless host's
//   `idle` waits for it like any background thread. It is alive while threadRunning is set
//   under the lock, so its priority may be changed then.
// - The shown picture's fields (bitmap, untouched copy, the brightness state) are set on the
//   user-interface thread when a record is shown, never inside the decode.
#include "viewer/Preload.h"

#include "app/AppState.h"
#include "imaging/ImageLoad.h"
#include "viewer/ViewerPicture.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

constexpr int SlotCount = 2;  // the next and the previous picture: at most two held

enum class SlotState { Empty, Queued, Decoding, Ready, Failed };

struct PreloadSlot {
    SlotState state;
    int32_t order;  // 0 is decoded first
    int32_t index;  // the folder entry
    FitMode fitMode;
    WideChar path[PathCapacity];
    FileStamp stamp;       // of the file decoded, read before its decode
    PictureRecord record;  // while ready
    std::atomic<uint32_t> ticket;
};

struct PreloadState {
    std::mutex lock;
    std::condition_variable changed;
    PreloadSlot slots[SlotCount];
    uint32_t lastTicket = 0;
    bool threadRunning = false;
    ThreadHandle thread = NoHandle;  // the last one started; closed once it has ended
    WindowHandle window = NoHandle;
};
PreloadState preload;

// What PreloadDecodeWanted is given: the slot a decode is for and the ticket it started with.
struct RunningDecode {
    int32_t slot;
    uint32_t ticket;
};

bool SamePath(const WideChar* a, const WideChar* b)
{
    return CompareWideN(a, b, PathCapacity) == 0;
}

bool SameStamp(const FileStamp& a, const FileStamp& b)
{
    return a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Under the lock. A ready record goes to `freed` for the caller to free after the lock.
void EmptySlot(PreloadSlot& slot, PictureRecord* freed)
{
    if (slot.state == SlotState::Ready)
        *freed = slot.record;
    std::memset(&slot.record, 0, sizeof slot.record);
    slot.state = SlotState::Empty;
    slot.ticket.store(++preload.lastTicket);
}

int NextQueuedSlot()
{
    int chosen = -1;
    for (int s = 0; s < SlotCount; s++) {
        if (preload.slots[s].state == SlotState::Queued &&
            (chosen < 0 || preload.slots[s].order < preload.slots[chosen].order))
            chosen = s;
    }
    return chosen;
}

uint32_t PreloadThread(void*)
{
    SetThreadPriorityOf(CurrentThreadPseudoHandle, ThreadPriorityLowest);
    // What the decoders' wanted check is given, the same record for every decode of the thread.
    RunningDecode running = {};
    SetDecodeWantedCheck(PreloadDecodeWanted, &running);
    std::unique_lock<std::mutex> hold(preload.lock);
    for (int s = NextQueuedSlot(); s >= 0; s = NextQueuedSlot()) {
        PreloadSlot& slot = preload.slots[s];
        slot.state = SlotState::Decoding;
        running = RunningDecode{s, slot.ticket.load()};
        WideChar path[PathCapacity];
        CopyWide(path, slot.path);
        FitMode fitMode = slot.fitMode;
        WindowHandle window = preload.window;
        hold.unlock();

        FileStamp stamp = {};
        PictureRecord record = {};
        bool made = false;
        // The decoders ask the same check inside the decode: one no longer wanted gives up.
        if (PreloadDecodeWanted(&running))
            made = GetFileStamp(path, &stamp) && LoadPictureRecord(window, path, fitMode, &record);

        hold.lock();
        if (slot.state == SlotState::Decoding && slot.ticket.load() == running.ticket) {
            slot.state = made ? SlotState::Ready : SlotState::Failed;
            slot.record = record;
            slot.stamp = stamp;
        } else if (made) {
            hold.unlock();
            FreePictureRecord(&record);
            hold.lock();
        }
        preload.changed.notify_all();
    }
    preload.threadRunning = false;
    preload.changed.notify_all();
    hold.unlock();
    SetDecodeWantedCheck(nullptr, nullptr);
    return 0;
}

// Under the lock: whether the slot holds or decodes entry `index` at `path` under the current
// fit mode.
bool Matches(const PreloadSlot& slot, int index, const WideChar* path)
{
    return slot.state != SlotState::Empty && slot.index == index &&
           slot.fitMode == appState.fitMode && SamePath(slot.path, path);
}

bool EntryPath(int index, WideChar (&path)[PathCapacity])
{
    return IsImageEntry(index) && FormatWide(path, PathCapacity, u"%s\\%s", appState.currentFolder,
                                             appState.folderList.entries[index].fileName) > 0;
}

// The first picture of the folder, where a slideshow goes after the last; -1 when none.
int FirstImageEntry()
{
    for (int i = 0; i < appState.folderList.entryCount; i++)
        if (IsImageEntry(i))
            return i;
    return -1;
}

}  // namespace

void SchedulePreloads(int index)
{
    if (!PreloadAllowed() || appState.browsing) {
        DropPreloads();
        return;
    }
    // In decode order: the next picture, then the previous one outside a slideshow.
    int wanted[SlotCount] = {-1, -1};
    if (IsImageEntry(index + 1))
        wanted[0] = index + 1;
    else if (appState.slideshow && FirstImageEntry() != index)
        wanted[0] = FirstImageEntry();
    if (!appState.slideshow && IsImageEntry(index - 1))
        wanted[1] = index - 1;
    WideChar paths[SlotCount][PathCapacity];
    for (int w = 0; w < SlotCount; w++)
        if (wanted[w] >= 0 && !EntryPath(wanted[w], paths[w]))
            wanted[w] = -1;

    PictureRecord freed[SlotCount] = {};
    bool start = false;
    {
        std::lock_guard<std::mutex> hold(preload.lock);
        bool kept[SlotCount] = {};
        for (PreloadSlot& slot : preload.slots) {
            int w = 0;
            while (w < SlotCount &&
                   (wanted[w] < 0 || kept[w] || !Matches(slot, wanted[w], paths[w])))
                w++;
            if (w < SlotCount) {
                kept[w] = true;
                slot.order = w;
            } else if (slot.state != SlotState::Empty) {
                EmptySlot(slot, &freed[&slot - preload.slots]);
            }
        }
        for (int w = 0; w < SlotCount; w++) {
            if (wanted[w] < 0 || kept[w])
                continue;
            for (PreloadSlot& slot : preload.slots) {
                if (slot.state != SlotState::Empty)
                    continue;
                slot.state = SlotState::Queued;
                slot.order = w;
                slot.index = wanted[w];
                slot.fitMode = appState.fitMode;
                CopyWide(slot.path, paths[w]);
                slot.ticket.store(++preload.lastTicket);
                break;
            }
        }
        preload.window = appState.mainWindow;
        start = !preload.threadRunning && NextQueuedSlot() >= 0;
        preload.threadRunning = preload.threadRunning || start;
    }
    for (PictureRecord& record : freed)
        FreePictureRecord(&record);
    if (!start)
        return;
    ThreadHandle thread = StartThread(nullptr, 0, PreloadThread, nullptr, 0, nullptr);
    if (thread != NoHandle) {
        ThreadHandle ended;
        {
            std::lock_guard<std::mutex> hold(preload.lock);
            ended = preload.thread;
            preload.thread = thread;
        }
        if (ended != NoHandle)
            CloseThreadHandle(ended);
        return;
    }
    // No thread: nothing is decoded ahead this time.
    std::lock_guard<std::mutex> hold(preload.lock);
    preload.threadRunning = false;
    PictureRecord none = {};  // a queued slot holds no record
    for (PreloadSlot& slot : preload.slots)
        if (slot.state == SlotState::Queued)
            EmptySlot(slot, &none);
}

bool TakePreload(int index, const WideChar* path, PictureRecord* record)
{
    std::memset(record, 0, sizeof *record);
    PictureRecord freed = {};
    bool taken = false;
    {
        std::unique_lock<std::mutex> hold(preload.lock);
        PreloadSlot* found = nullptr;
        for (PreloadSlot& slot : preload.slots)
            if (Matches(slot, index, path))
                found = &slot;
        if (found == nullptr)
            return false;
        if (found->state == SlotState::Decoding) {
            // Waited for, not decoded twice; the wait shows as a decode's would. While the user
            // waits, the decode runs at the user-interface thread's priority where the system
            // allows raising it (a privileged process); elsewhere it stays at the lowest.
            SetCursorShape(LoadSystemCursor(CursorWait));
            SetThreadPriorityOf(preload.thread, ThreadPriorityNormal);
            uint32_t ticket = found->ticket.load();
            preload.changed.wait(hold, [found, ticket] {
                return found->state != SlotState::Decoding || found->ticket.load() != ticket;
            });
            if (preload.threadRunning)
                SetThreadPriorityOf(preload.thread, ThreadPriorityLowest);
            SetCursorShape(LoadSystemCursor(CursorArrow));
        }
        if (found->state == SlotState::Ready && Matches(*found, index, path)) {
            *record = found->record;
            taken = true;
            std::memset(&found->record, 0, sizeof found->record);
            found->state = SlotState::Empty;
        }
        FileStamp decoded = found->stamp;
        // A request not started yet is decoded by the caller instead.
        if (found->state != SlotState::Empty)
            EmptySlot(*found, &freed);
        else
            found->ticket.store(++preload.lastTicket);
        hold.unlock();
        FreePictureRecord(&freed);
        // The file changed since its decode: what the caller decodes now is shown instead.
        FileStamp now = {};
        if (taken && (!GetFileStamp(path, &now) || !SameStamp(now, decoded))) {
            FreePictureRecord(record);
            taken = false;
        }
    }
    return taken;
}

bool DropPreloads()
{
    PictureRecord freed[SlotCount] = {};
    bool busy = false;
    {
        std::lock_guard<std::mutex> hold(preload.lock);
        for (int s = 0; s < SlotCount; s++) {
            PreloadSlot& slot = preload.slots[s];
            busy = busy || slot.state == SlotState::Ready || slot.state == SlotState::Decoding;
            if (slot.state != SlotState::Empty)
                EmptySlot(slot, &freed[s]);
        }
    }
    for (PictureRecord& record : freed)
        FreePictureRecord(&record);
    return busy;
}

void WaitForPreloads()
{
    ThreadHandle ended;
    {
        std::unique_lock<std::mutex> hold(preload.lock);
        preload.changed.wait(hold, [] { return !preload.threadRunning; });
        ended = preload.thread;
        preload.thread = NoHandle;
    }
    if (ended != NoHandle)
        CloseThreadHandle(ended);
}

#ifdef VARNOK_TEST_HOOKS
int HeldPreloadCount()
{
    std::lock_guard<std::mutex> hold(preload.lock);
    int held = 0;
    for (const PreloadSlot& slot : preload.slots)
        held += slot.state == SlotState::Ready ? 1 : 0;
    return held;
}
#endif

bool PreloadDecodeWanted(void* context)
{
    const RunningDecode* running = static_cast<const RunningDecode*>(context);
    return preload.slots[running->slot].ticket.load() == running->ticket;
}
