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

struct ShellState {
    // A worker's failing decode may be the first to ask for the arrow.
    std::mutex cursorLock;
    CursorHandle arrowCursor = NoHandle;  // under cursorLock
    CursorHandle waitCursor = NoHandle;   // under cursorLock
    std::atomic<CursorHandle> currentCursor{NoHandle};
    // A cursor asked for on another thread, for the user-interface thread to apply.
    std::atomic<bool> cursorPending{false};
    std::atomic<int> pendingIdentifier{0};
};
ShellState shell;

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
    std::lock_guard<std::mutex> hold(shell.cursorLock);
    if (shell.arrowCursor != NoHandle)
        ReleaseHandle(shell.arrowCursor, HandleKind::Cursor);
    if (shell.waitCursor != NoHandle)
        ReleaseHandle(shell.waitCursor, HandleKind::Cursor);
    shell.arrowCursor = shell.waitCursor = NoHandle;
    shell.currentCursor = NoHandle;
    shell.cursorPending = false;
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
    std::lock_guard<std::mutex> hold(shell.cursorLock);
    if (identifier == CursorArrow) {
        if (!LookUpHandle(shell.arrowCursor, HandleKind::Cursor))
            shell.arrowCursor = CreateHandle(HandleKind::Cursor, &arrowIdentifier);
        return shell.arrowCursor;
    }
    if (identifier == CursorWait) {
        if (!LookUpHandle(shell.waitCursor, HandleKind::Cursor))
            shell.waitCursor = CreateHandle(HandleKind::Cursor, &waitIdentifier);
        return shell.waitCursor;
    }
    return NoHandle;
}

CursorHandle SetCursorShape(CursorHandle cursor)
{
    int identifier = IdentifierOf(cursor);
    TraceLine("cursor %s", CursorName(identifier));
    CursorHandle previous = shell.currentCursor.exchange(identifier ? cursor : NoHandle);
    if (!device.open)
        return previous;
    if (OnUserInterfaceThread()) {
        shell.cursorPending = false;
        host->setCursor(identifier);
    } else {
        shell.pendingIdentifier = identifier;
        shell.cursorPending = true;
        host->wake();
    }
    return previous;
}

void ApplyPendingCursor()
{
    if (shell.cursorPending.exchange(false))
        host->setCursor(shell.pendingIdentifier.load());
}
