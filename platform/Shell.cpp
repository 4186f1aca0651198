// The shell's full-screen request, the game input and the cursor. None of them draws: they are
// recorded, traced, and the cursor is shown by the host. A cursor asked for on another thread is
// handed to the user-interface thread, which applies it before it takes its next message.
#include "platform/DeviceInternal.h"

#include <atomic>
#include <mutex>

namespace {

// The cursor objects behind cursor handles: just their identifiers.
int arrowIdentifier = CursorArrow;
int waitIdentifier = CursorWait;
CursorHandle arrowCursor = NoHandle;
CursorHandle waitCursor = NoHandle;
std::mutex cursorLock;  // a worker's failing decode may be the first to ask for the arrow

std::atomic<CursorHandle> currentCursor{NoHandle};
std::atomic<bool> cursorPending{false};
std::atomic<int> pendingIdentifier{0};

int IdentifierOf(CursorHandle cursor)
{
    int* identifier = static_cast<int*>(LookUpHandle(cursor, HandleKind::Cursor));
    return identifier ? *identifier : 0;
}

const char* CursorName(int identifier)
{
    return identifier == CursorWait ? "wait" : identifier == CursorArrow ? "arrow" : "none";
}

}  // namespace

void ResetShell()
{
    std::lock_guard<std::mutex> hold(cursorLock);
    if (arrowCursor != NoHandle)
        ReleaseHandle(arrowCursor, HandleKind::Cursor);
    if (waitCursor != NoHandle)
        ReleaseHandle(waitCursor, HandleKind::Cursor);
    arrowCursor = waitCursor = NoHandle;
    currentCursor = NoHandle;
    cursorPending = false;
}

bool ShellFullScreen(WindowHandle window, uint32_t flags)
{
    TraceLine("fullscreen %u", flags);
    return KindOfHandle(window) == HandleKind::Window;
}

int GXOpenInput()
{
    TraceLine("gameinput open");
    device.gameInputOpen = true;
    return 1;
}

int GXCloseInput()
{
    TraceLine("gameinput close");
    device.gameInputOpen = false;
    return 1;
}

CursorHandle LoadSystemCursor(int identifier)
{
    // Made on first use, by whichever thread asks first.
    std::lock_guard<std::mutex> hold(cursorLock);
    if (identifier == CursorArrow) {
        if (!LookUpHandle(arrowCursor, HandleKind::Cursor))
            arrowCursor = CreateHandle(HandleKind::Cursor, &arrowIdentifier);
        return arrowCursor;
    }
    if (identifier == CursorWait) {
        if (!LookUpHandle(waitCursor, HandleKind::Cursor))
            waitCursor = CreateHandle(HandleKind::Cursor, &waitIdentifier);
        return waitCursor;
    }
    return NoHandle;
}

CursorHandle SetCursorShape(CursorHandle cursor)
{
    int identifier = IdentifierOf(cursor);
    TraceLine("cursor %s", CursorName(identifier));
    CursorHandle previous = currentCursor.exchange(identifier ? cursor : NoHandle);
    if (!device.open)
        return previous;
    if (OnUserInterfaceThread()) {
        cursorPending = false;
        host->setCursor(identifier);
    } else {
        pendingIdentifier = identifier;
        cursorPending = true;
        host->wake();
    }
    return previous;
}

void ApplyPendingCursor()
{
    if (cursorPending.exchange(false))
        host->setCursor(pendingIdentifier.load());
}
