// The window host's wait for events and its clock: SDL's events drained and handled, a held
// button's repeat, sleeps that keep the display's events coming, and the wake from any thread.
#include "platform/host/WindowHost.h"

namespace {

constexpr uint32_t SleepPumpStepMs = 10;

}  // namespace

void WindowWaitForEvents(bool hasDeadline, uint32_t deadlineMs)
{
    // A held button's next repeat ends the wait too, as the program's own deadline does.
    uint32_t repeatMs = 0;
    bool repeats = NextButtonRepeat(windowState.padRepeat, &repeatMs);
    if (repeats && (!hasDeadline || static_cast<int32_t>(repeatMs - deadlineMs) < 0)) {
        hasDeadline = true;
        deadlineMs = repeatMs;
    }
    SDL_Event event;
    bool got;
    if (hasDeadline) {
        int32_t left = static_cast<int32_t>(deadlineMs - SDL_GetTicks());
        got = left > 0 && SDL_WaitEventTimeout(&event, left) != 0;
    } else {
        got = SDL_WaitEvent(&event) != 0;
    }
    if (got) {
        HandleEvent(event);
        while (SDL_PollEvent(&event))
            HandleEvent(event);
        FlushPenMove();
    }
    RepeatHeldPad();
}

uint32_t WindowNow()
{
    return SDL_GetTicks();
}

// A sleep on the window's thread (the splash) still gathers the display's events into SDL's
// queue as they come, to be handled after it. Gathered only at the next wait instead, the
// focus the window got when shown would be taken in with a click made after the sleep, and
// SDL drops a click that comes within a few milliseconds of focus as the click that gave it.
void WindowSleep(uint32_t milliseconds)
{
    if (SDL_ThreadID() != windowState.windowThread) {
        SDL_Delay(milliseconds);
        return;
    }
    uint32_t end = SDL_GetTicks() + milliseconds;
    for (;;) {
        SDL_PumpEvents();
        int32_t left = static_cast<int32_t>(end - SDL_GetTicks());
        if (left <= 0 || EndRequested())  // a termination signal: the loop's quit comes next
            return;
        SDL_Delay(static_cast<uint32_t>(left) < SleepPumpStepMs ? static_cast<uint32_t>(left)
                                                                : SleepPumpStepMs);
    }
}

// The display's events gathered into SDL's queue (handled at the next wait, in order), and a
// close among them looked for.
bool WindowCloseWaiting()
{
    if (SDL_ThreadID() != windowState.windowThread)
        return false;
    SDL_PumpEvents();
    SDL_Event event;
    return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

void WindowWake()
{
    Uint32 type = windowState.wakeEvent;
    if (type == NoWakeEvent)
        return;
    SDL_Event event = {};
    event.type = type;
    SDL_PushEvent(&event);  // safe from any thread
}
