// Periodic timers on the device clock. A due timer gives one timer message however late the
// loop comes for it: ticks never pile up, and the next one is due a period after the last.
#include "platform/DeviceInternal.h"

#include <vector>

namespace {

struct Timer {
    WindowHandle window;
    uintptr_t identifier;
    uint32_t periodMs;
    uint32_t dueMs;
};

constexpr uintptr_t FirstFreeIdentifier = 0x1000;  // for StartTimer(..., 0, ...)

struct TimersState {
    std::vector<Timer> running;
    uintptr_t nextFreeIdentifier = FirstFreeIdentifier;
};
TimersState timers;

bool Reached(uint32_t now, uint32_t due)
{
    return static_cast<int32_t>(now - due) >= 0;  // survives the clock wrapping
}

}  // namespace

void ResetTimers()
{
    timers = TimersState{};
}

uintptr_t StartTimer(WindowHandle window, uintptr_t identifier, uint32_t periodMs, void* callback)
{
    if (callback || !WindowOf(window))
        return 0;
    if (identifier == 0)
        identifier = timers.nextFreeIdentifier++;
    if (periodMs == 0)
        periodMs = 1;
    TraceLine("timer %lu %u", static_cast<unsigned long>(identifier), periodMs);
    uint32_t due = host->nowMs() + periodMs;
    for (Timer& timer : timers.running) {
        if (timer.window == window && timer.identifier == identifier) {
            timer.periodMs = periodMs;
            timer.dueMs = due;
            return identifier;
        }
    }
    timers.running.push_back({window, identifier, periodMs, due});
    return identifier;
}

bool StopTimer(WindowHandle window, uintptr_t identifier)
{
    for (size_t i = 0; i < timers.running.size(); i++) {
        if (timers.running[i].window == window && timers.running[i].identifier == identifier) {
            timers.running.erase(timers.running.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void StopTimersOf(WindowHandle window)
{
    for (size_t i = timers.running.size(); i-- > 0;)
        if (timers.running[i].window == window)
            timers.running.erase(timers.running.begin() + static_cast<std::ptrdiff_t>(i));
}

bool NextTimerDeadline(uint32_t* deadlineMs)
{
    bool any = false;
    uint32_t now = host->nowMs();
    for (const Timer& timer : timers.running) {
        if (!any ||
            static_cast<int32_t>(timer.dueMs - now) < static_cast<int32_t>(*deadlineMs - now))
            *deadlineMs = timer.dueMs;
        any = true;
    }
    return any;
}

bool TakeDueTimer(uint32_t nowMs, Message* message)
{
    // The most overdue timer first, so that one short timer cannot starve the others.
    Timer* chosen = nullptr;
    for (Timer& timer : timers.running) {
        if (Reached(nowMs, timer.dueMs) &&
            (!chosen || static_cast<int32_t>(timer.dueMs - chosen->dueMs) < 0))
            chosen = &timer;
    }
    if (!chosen)
        return false;
    *message = Message{chosen->window, MessageTimer, chosen->identifier, 0, nowMs};
    chosen->dueMs += chosen->periodMs;
    if (Reached(nowMs, chosen->dueMs))
        chosen->dueMs = nowMs + chosen->periodMs;
    return true;
}

void SleepFor(uint32_t milliseconds)
{
    host->sleep(milliseconds);  // real in the window host, virtual in the headless one
}
